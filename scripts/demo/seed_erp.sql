-- Demo master data of the ERP database: one store with two cash registers, a handful of
-- customers, two salespersons, eight products with their tax rows and opening stock, and
-- the payment forms and conditions that the demo sales of seed_pos_export.sql use.
--
-- Runs after tests/fixtures/erp.sql. The demo script replaces the @POS_...@ placeholders
-- in the parameter row with the demo's own point-of-sale connection before loading it.
--
-- The administrator's password 'demonstracao' exists for the demo only (it lets the demo
-- window be closed); never load this file into a real installation.
--
-- Names, tax numbers and barcodes are made up; CPF, CNPJ and EAN-13 check digits are valid.

-- ---------------------------------------------------------------------------------------
-- System
-- ---------------------------------------------------------------------------------------

INSERT INTO `sis_Parametros`
  (`Id_Parametro`, `Integracao_Pelmora`, `Versao_Integracao_Pelmora`,
   `Servidor_Pelmora`, `Porta_Pelmora`, `Usuario_Pelmora`, `Senha_Pelmora`,
   `DB_Importa_Pelmora`, `DB_Exporta_Pelmora`)
VALUES
  (1, 1, NULL,
   '@POS_HOST@', '@POS_PORT@', '@POS_USER@', '@POS_PASSWORD@',
   '@POS_IMPORT_DB@', '@POS_EXPORT_DB@');

-- Store 1: cash coupons take condition 1, coupons paid on terms condition 2; normal
-- fiscal regime. No mail server: the demo sends no e-mail.
INSERT INTO `sis_Lojas`
  (`Id_Loja`, `Dias_Atraso_Bloqueio_Cliente`, `Dias_Sem_Comprar_Bloqueio_Cliente`,
   `Id_Condicao_Pagamento_Cupom_A_Vista`, `Id_Condicao_Pagamento_Cupom_A_Prazo`,
   `Situacao_Regime_Fiscal`)
VALUES
  (1, 30, 365, 1, 2, 1);

INSERT INTO `sis_Usuarios` (`Usuario`, `Senha`, `Administrador`, `Bloqueado`) VALUES
  ('ADMIN', 'demonstracao', 1, 0);

-- Last identifiers handed out, per kind.
INSERT INTO `sis_IDs`
  (`Id_Loja`, `Id_Nota_Entrada`, `Id_Nota_Saida`, `Id_Pedido_Venda`, `Id_Pedido_Compra`,
   `Id_Cotacao`, `Id_Titulo_Pagar`, `Id_Titulo_Receber`, `Id_Empresa`, `Id_Endereco`)
VALUES
  (1, 310, 2450, 880, 145, 12, 1290, 3810, 7, 8);

-- ---------------------------------------------------------------------------------------
-- Geography
-- ---------------------------------------------------------------------------------------

INSERT INTO `geo_Paises` (`Id_Pais`, `Pais`) VALUES (1058, 'Brasil');

INSERT INTO `geo_Localidades` (`Id_Localidade`, `IBGE`) VALUES
  (1, '3550308'),  -- São Paulo
  (2, '3518800');  -- Guarulhos

-- ---------------------------------------------------------------------------------------
-- Companies and addresses
-- ---------------------------------------------------------------------------------------

-- Inscription type 1: taxpayer company; 3: final consumer.
INSERT INTO `fat_Segmentos_Clientes` (`Id_Segmento_Cliente`, `Id_Tipo_Cliente`) VALUES
  (1, 1),  -- retail
  (2, 2);  -- business

INSERT INTO `emp_Empresas`
  (`Id_Empresa`, `CNPJ_CPF`, `Tipo_Empresa`, `Id_Tipo_Inscricao`, `Razao`, `Pseudo`,
   `Cli_Id_Condicao_Pagamento`, `Cli_Id_Segmento`, `Cli_Limite_Credito`, `Bloqueado`)
VALUES
  (1, '27.481.635/0001-04', 'J', 1, 'Casa Aurora Utilidades Ltda', 'Balcão Casa Aurora', NULL, NULL, 0, 0),
  (2, NULL, 'F', 3, 'Consumidor Final', 'Consumidor Final', 1, 1, 0, 0),
  (3, '384.715.290-41', 'F', 3, 'Mariana Souza Albuquerque', 'Mariana Albuquerque', 1, 1, 2500.00, 0),
  (4, '529.063.418-51', 'F', 3, 'Ricardo Tavares Lima', 'Ricardo Lima', 1, 1, 1200.00, 0),
  (5, '41.390.762/0001-29', 'J', 1, 'Padaria Pão Dourado Ltda', 'Pão Dourado', 3, 2, 5000.00, 0),
  (6, '716.204.583-90', 'F', 3, 'Juliana Ferreira Costa', 'Juliana', NULL, NULL, 0, 0),
  (7, '203.948.175-32', 'F', 3, 'Carlos Eduardo Nunes', 'Carlos Eduardo', NULL, NULL, 0, 0);

-- Address 1 is the counter's own salesperson: a sale without a salesperson code is
-- credited to it. Customers carry Cli_Codigo (the point of sale's customer code),
-- salespersons Ven_Codigo.
INSERT INTO `emp_Enderecos`
  (`Id_Endereco`, `Id_Empresa`, `Id_Tipo_Endereco`, `Logradouro`, `Numero`, `Complemento`,
   `Bairro`, `CEP`, `Id_Localidade`, `Localidade`, `Id_Estado`, `Id_Pais`,
   `Telefone_DDD`, `Telefone`, `Celular_DDD`, `Celular`, `Email`, `Inscricao_Estadual`,
   `Cli_Flag`, `Cli_Codigo`, `Ven_Flag`, `Ven_Codigo`, `Bloqueado`)
VALUES
  (1, 1, 1, 'Rua Augusta', '1520', NULL, 'Consolação', '01304-001', 1, 'São Paulo', 'SP', 1058,
   '11', '3251-4400', NULL, NULL, 'contato@casaaurora.example.com.br', '114.827.365.119',
   0, NULL, 1, '1', 0),
  (2, 2, 1, 'Rua Augusta', '1520', NULL, 'Consolação', '01304-001', 1, 'São Paulo', 'SP', 1058,
   NULL, NULL, NULL, NULL, NULL, NULL,
   1, 1, 0, NULL, 0),
  (3, 3, 1, 'Rua Vergueiro', '2345', 'Apto 52', 'Vila Mariana', '04101-300', 1, 'São Paulo', 'SP', 1058,
   '11', '5082-3317', '11', '98765-4321', 'mariana.albuquerque@example.com.br', NULL,
   1, 1001, 0, NULL, 0),
  (4, 4, 1, 'Avenida Tiradentes', '870', NULL, 'Centro', '07011-000', 2, 'Guarulhos', 'SP', 1058,
   '11', '2408-1150', '11', '99612-0487', 'ricardo.lima@example.com.br', NULL,
   1, 1002, 0, NULL, 0),
  (5, 4, 3, 'Rua Dom Pedro II', '115', 'Fundos', 'Macedo', '07197-010', 2, 'Guarulhos', 'SP', 1058,
   NULL, NULL, NULL, NULL, NULL, NULL,
   0, NULL, 0, NULL, 0),
  (6, 5, 1, 'Avenida Jabaquara', '1180', 'Loja 2', 'Saúde', '04046-200', 1, 'São Paulo', 'SP', 1058,
   '11', '5589-2210', NULL, NULL, 'compras@paodourado.example.com.br', '407.215.893.117',
   1, 1003, 0, NULL, 0),
  (7, 6, 1, 'Rua Cardeal Arcoverde', '410', 'Apto 31', 'Pinheiros', '05407-000', 1, 'São Paulo', 'SP', 1058,
   NULL, NULL, '11', '97412-3390', 'juliana.costa@example.com.br', NULL,
   0, NULL, 1, '10', 0),
  (8, 7, 1, 'Rua Domingos de Morais', '2781', NULL, 'Vila Mariana', '04035-001', 1, 'São Paulo', 'SP', 1058,
   NULL, NULL, '11', '96120-5574', 'carlos.nunes@example.com.br', NULL,
   0, NULL, 1, '11', 0);

-- ---------------------------------------------------------------------------------------
-- Payment conditions and forms
-- ---------------------------------------------------------------------------------------

-- 1 cash; 2 in three instalments at 30, 60 and 90 days; 3 one instalment at 30 days.
INSERT INTO `emp_Condicoes_Pagamento`
  (`Id_Condicao_Pagamento`, `Aceita_Dinheiro`, `Aceita_Cartao_Debito`, `Aceita_Cartao_Credito`,
   `Aceita_Financeira`, `Baixa_Automatica`, `Faturamento`, `Qtde_Parcelas`, `Entrada`, `Estoque`,
   `Percentual_01`, `Percentual_02`, `Percentual_03`, `Parcela_01`, `Parcela_02`, `Parcela_03`)
VALUES
  (1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 100.0000, 0, 0, 0, NULL, NULL),
  (2, 1, 0, 1, 1, 0, 1, 3, 1, 1, 33.3333, 33.3333, 33.3334, 30, 60, 90),
  (3, 0, 0, 0, 0, 0, 1, 1, 0, 1, 100.0000, 0, 0, 30, NULL, NULL);

-- Matched to the point-of-sale payments by Indice_Cupom (the species code padded to two
-- digits). Tipo_Pagamento 1 cash, 4 cheque, 12 post-dated cheque. A form with Prazo makes
-- the coupon a sale on terms; Baixar_Automaticamente settles its instalments at once.
INSERT INTO `fat_Formas_Pagamento`
  (`Id_Forma_Pagamento`, `Indice_Cupom`, `Descricao_Cupom`, `Prazo`, `Tipo_Pagamento`,
   `Baixar_Automaticamente`, `Id_Portador`)
VALUES
  (1, '01', 'Dinheiro', 0, 1, 1, 1),
  (2, '02', 'Cheque à Vista', 0, 4, 0, 2),
  (3, '03', 'Cartão de Crédito', 1, 3, 0, 3),
  (4, '04', 'Cartão de Débito', 0, 2, 1, 3),
  (5, '05', 'Cheque Pré-datado', 1, 12, 0, 2),
  (6, '06', 'Crediário Loja', 1, 5, 0, 4);

-- ---------------------------------------------------------------------------------------
-- Accounting and fiscal operations
-- ---------------------------------------------------------------------------------------

INSERT INTO `ctb_Contas_Padrao` (`Id_Conta_Padrao`, `Id_Centro_Custo`, `Id_Conta_Debito`, `Id_Conta_Credito`) VALUES
  (1, 1, 11201, 31101),  -- sale of goods
  (2, 1, 11201, 31102);  -- sale of goods under tax substitution

INSERT INTO `fis_CFOP` (`CFOP`, `Id_Conta_Padrao`, `Devolucao`, `CompraVenda`, `Baixar_Estoque`) VALUES
  ('5.102', 1, 0, 1, 1),
  ('5.405', 2, 0, 1, 1);

-- ---------------------------------------------------------------------------------------
-- Taxes, by NCM (tax band 0) and the customer's inscription type
-- ---------------------------------------------------------------------------------------

-- ICMS situation per fiscal regime (normal, wholesale, micro-enterprise): 00 taxed,
-- 20 taxed on a reduced base, 60 charged earlier by tax substitution.
INSERT INTO `fis_Tributacoes`
  (`Id_Tributacao`, `NCM`, `Faixa`, `Id_Tipo_Inscricao`, `Atacado`, `Aliquota_ICMS_Cupom`,
   `CST_ICMS_Saida`, `CST_ICMS_Atacado_Saida`, `CST_ICMS_Micro_Saida`, `Bloqueado`)
VALUES
  ( 1, '73239300', 0, 1, 0, 18.0000, '00', '00', '102', 0),  -- kitchenware
  ( 2, '73239300', 0, 3, 0, 18.0000, '00', '00', '102', 0),
  ( 3, '70133700', 0, 1, 0, 18.0000, '00', '00', '102', 0),  -- glassware
  ( 4, '70133700', 0, 3, 0, 18.0000, '00', '00', '102', 0),
  ( 5, '09012100', 0, 1, 0,  7.0000, '00', '00', '102', 0),  -- roasted coffee
  ( 6, '09012100', 0, 3, 0,  7.0000, '00', '00', '102', 0),
  ( 7, '22021000', 0, 1, 0,  0.0000, '60', '60', '500', 0),  -- soft drinks
  ( 8, '22021000', 0, 3, 0,  0.0000, '60', '60', '500', 0),
  ( 9, '10063021', 0, 1, 0,  7.0000, '20', '20', '102', 0),  -- rice
  (10, '10063021', 0, 3, 0,  7.0000, '20', '20', '102', 0),
  (11, '34022000', 0, 1, 0, 18.0000, '00', '00', '102', 0),  -- detergents
  (12, '34022000', 0, 3, 0, 18.0000, '00', '00', '102', 0),
  (13, '85061019', 0, 1, 0,  0.0000, '60', '60', '500', 0),  -- batteries
  (14, '85061019', 0, 3, 0,  0.0000, '60', '60', '500', 0);

-- A retailer does not charge IPI (situation 53, not taxed on exit).
INSERT INTO `fis_IPI` (`NCM`, `Faixa`, `Aliquota_IPI_Saida`, `CST_Saida`) VALUES
  ('73239300', 0, 0, '53'), ('70133700', 0, 0, '53'), ('09012100', 0, 0, '53'),
  ('22021000', 0, 0, '53'), ('10063021', 0, 0, '53'), ('34022000', 0, 0, '53'),
  ('85061019', 0, 0, '53');

-- PIS and COFINS: 01 taxed at the rate, 04 single-phase (charged by the maker), 06 zero rate.
INSERT INTO `fis_PIS` (`NCM`, `Faixa`, `Aliquota_PIS_Saida`, `CST_Saida`) VALUES
  ('73239300', 0, 1.6500, '01'), ('70133700', 0, 1.6500, '01'), ('09012100', 0, 0, '06'),
  ('22021000', 0, 0, '04'), ('10063021', 0, 0, '06'), ('34022000', 0, 1.6500, '01'),
  ('85061019', 0, 1.6500, '01');

INSERT INTO `fis_COFINS` (`NCM`, `Faixa`, `Aliquota_COFINS_Saida`, `CST_Saida`) VALUES
  ('73239300', 0, 7.6000, '01'), ('70133700', 0, 7.6000, '01'), ('09012100', 0, 0, '06'),
  ('22021000', 0, 0, '04'), ('10063021', 0, 0, '06'), ('34022000', 0, 7.6000, '01'),
  ('85061019', 0, 7.6000, '01');

INSERT INTO `fis_CST_PIS` (`Id_CST_PIS`, `Pedir_Aliquota`) VALUES
  ('01', 1), ('02', 1), ('04', 0), ('06', 0), ('07', 0), ('08', 0), ('49', 0), ('99', 0);

INSERT INTO `fis_CST_COFINS` (`Id_CST_COFINS`, `Pedir_Aliquota`) VALUES
  ('01', 1), ('02', 1), ('04', 0), ('06', 0), ('07', 0), ('08', 0), ('49', 0), ('99', 0);

-- ---------------------------------------------------------------------------------------
-- Products
-- ---------------------------------------------------------------------------------------

-- Tipo_Incidencia_Comissao 'T': the item is credited to the salesperson of the sale;
-- otherwise to the group's salesperson (address 7).
INSERT INTO `est_Grupos` (`Id_Grupo`, `Descricao`, `Tipo_Incidencia_Comissao`, `Id_Vendedor_Grupo`, `Bloqueado`) VALUES
  (1, 'Utilidades Domésticas', 'T', NULL, 0),
  (2, 'Mercearia e Bebidas', 'G', 7, 0),
  (3, 'Limpeza', 'T', NULL, 0);

-- The rice is on promotion from 10 to 16 March 2025, the week of the demo sales.
INSERT INTO `est_Produtos`
  (`Id_Produto`, `Descricao`, `Referencia`, `Id_Grupo`, `Id_Unidade_Venda`, `Qtde_Por_Embalagem`,
   `Estoque_Maximo`, `Estoque_Minimo`, `Garantia_Dias`, `NCM`, `Id_Faixa_Tributacao`, `Id_Origem_CST`,
   `Preco_Loja`, `Preco_Promocao`, `Promocao`, `Data_Prom_Inicio`, `Data_Prom_Fim`,
   `Preco_Unitario_Reposicao`, `Preco_Medio_Compra`, `Custo_Medio`, `Bloqueado`)
VALUES
  (101, 'Panela de Pressão Inox 4,5 L', 'PP-45INOX', 1, 'UN', 1, 20, 4, 365, '73239300', 0, '0',
   189.90, 0, 0, NULL, NULL, 112.00, 108.50, 109.20, 0),
  (102, 'Jogo de Copos de Vidro 300 mL com 6', 'JC-300-6', 1, 'CX', 1, 30, 6, 90, '70133700', 0, '0',
   39.90, 0, 0, NULL, NULL, 21.00, 20.40, 20.55, 0),
  (103, 'Café Torrado e Moído Tradicional 500 g', 'CF-500', 2, 'PC', 1, 120, 24, NULL, '09012100', 0, '0',
   18.49, 0, 0, NULL, NULL, 11.20, 10.95, 11.02, 0),
  (104, 'Refrigerante de Guaraná 2 L', 'RG-2000', 2, 'UN', 1, 200, 48, NULL, '22021000', 0, '0',
   8.99, 0, 0, NULL, NULL, 5.10, 4.98, 5.01, 0),
  (105, 'Arroz Branco Tipo 1 5 kg', 'AR-T1-5', 2, 'PC', 1, 150, 30, NULL, '10063021', 0, '0',
   27.90, 24.90, 1, '2025-03-10', '2025-03-16', 19.80, 19.40, 19.55, 0),
  (106, 'Sabão em Pó Multiação 1 kg', 'SP-1000', 3, 'CX', 1, 80, 12, NULL, '34022000', 0, '0',
   14.90, 0, 0, NULL, NULL, 8.70, 8.55, 8.60, 0),
  (107, 'Detergente Líquido Neutro 500 mL', 'DT-500N', 3, 'UN', 1, 240, 48, NULL, '34022000', 0, '0',
   2.79, 0, 0, NULL, NULL, 1.35, 1.31, 1.32, 0),
  (108, 'Pilha Alcalina AA com 4 Unidades', 'PL-AA4', 1, 'CT', 1, 60, 10, 180, '85061019', 0, '0',
   19.90, 0, 0, NULL, NULL, 9.90, 9.75, 9.80, 0);

INSERT INTO `est_Codigos_Barras` (`Id_Codigo_Barras`, `Id_Produto`, `Codigo_Barras`, `Bloqueado`) VALUES
  (1, 101, '7891003101015', 0),
  (2, 102, '7891003101022', 0),
  (3, 103, '7891003101039', 0),
  (4, 104, '7891003101046', 0),
  (5, 105, '7891003101053', 0),
  (6, 106, '7891003101060', 0),
  (7, 107, '7891003101077', 0),
  (8, 108, '7891003101084', 0);

-- Opening balances: one entry per product, counted in the fiscal and the real stock.
INSERT INTO `est_Movimentacoes`
  (`Id_Loja`, `Id_Local_Estoque`, `Entrada_Saida`, `Tipo`, `Data_Movimentacao`, `Id_Produto`,
   `Id_Unidade`, `Quantidade`, `Quantidade_Volumes`, `Estoque_R`, `Estoque_F`, `Valor_Unitario`,
   `Valor_Custo`, `Valor_Custo_Medio`, `Saldo_Inicial_Flag`, `Status`, `Historico`,
   `Incluido_Por`, `Incluido_Em`)
VALUES
  (1, 1, 1, 0, '2025-03-01', 101, 'UN',  12,  12, 1, 1, 108.50, 108.50, 109.20, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 102, 'CX',  25,  25, 1, 1,  20.40,  20.40,  20.55, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 103, 'PC',  80,  80, 1, 1,  10.95,  10.95,  11.02, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 104, 'UN', 144, 144, 1, 1,   4.98,   4.98,   5.01, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 105, 'PC',  60,  60, 1, 1,  19.40,  19.40,  19.55, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 106, 'CX',  40,  40, 1, 1,   8.55,   8.55,   8.60, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 107, 'UN', 120, 120, 1, 1,   1.31,   1.31,   1.32, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00'),
  (1, 1, 1, 0, '2025-03-01', 108, 'CT',  50,  50, 1, 1,   9.75,   9.75,   9.80, 1, 0, 'Saldo inicial', 'ADMIN', '2025-03-01 08:00:00');

-- ---------------------------------------------------------------------------------------
-- Cash registers
-- ---------------------------------------------------------------------------------------

-- Register 1 rounds the sale's shares to two decimals, register 2 truncates them.
INSERT INTO `pdv_Caixas`
  (`Id_Caixa`, `Numero_Serie_Impressora`, `Fabricante_Impressora`, `Modelo_Impressora`,
   `Controle_Serie`, `Truncar_Arredondar`)
VALUES
  (1, 'QF201507000000004512', 'Fiscalis', 'FX-2000 MFD', 'ECF001', 'A'),
  (2, 'QF201507000000004513', 'Fiscalis', 'FX-2000 MFD', 'ECF002', 'T');
