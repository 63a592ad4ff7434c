-- Optional index for the ERP's administrator: the sales import sums the stock ledger
-- (`est_Movimentacoes`) per product to learn the fiscal balance it records on every invoice
-- item. It reads those sums once per import cycle, so it needs no index of its own; with
-- this one the sums are read from the index alone, without visiting the ledger's rows,
-- which keeps the read short on a ledger of many millions of movements.
--
--   mariadb -h HOST -u ADMIN -p ERP_DATABASE < scripts/erp-index.sql
--
-- Building it locks nothing for long on InnoDB (an online index build) but reads the
-- whole ledger once; run it outside business hours. To drop it again:
--   DROP INDEX `est_Movimentacoes_Saldo` ON `est_Movimentacoes`;
CREATE INDEX IF NOT EXISTS `est_Movimentacoes_Saldo`
    ON `est_Movimentacoes` (`Id_Produto`, `Estoque_F`, `Entrada_Saida`, `Quantidade`);
