-- Demo rows of the point-of-sale export database: the sales of 14 March 2025 at the two
-- registers of seed_erp.sql, as the point of sale hands them over, and the day's closing.
--
-- Runs after tests/fixtures/pos_export.sql. Each batch's rows carry its identifier `ID`;
-- the VALIDACAODTO row that marks a batch complete is written last, as the point of sale
-- does. Dates are ddmmyyyy text.
--
--   batch 1  coupon 1201, register 1, walk-in customer: coffee, soft drink, washing powder;
--            paid in cash with change.
--   batch 2  coupon 845, register 2, customer 1001: pressure cooker and glasses; part cash,
--            the rest by credit card in 2 instalments (a sale on terms).
--   batch 3  coupon 1202, register 1, customer 1003 (a company): rice on promotion,
--            detergent, batteries, with a sale discount of 10.00 spread over the three
--            lines; paid by debit card.
--   batch 4  the day's Z-reductions of both registers.

-- Batch 1 ------------------------------------------------------------------------------

INSERT INTO `VENDADTO`
  (`ID`, `NUMCUPOM`, `CANCELADA`, `CLIENTE`, `NUMSERIE`, `NUMPRE`, `DATAMOVI`, `VENDEDOR`,
   `OPERADOR`, `TOTVENDA`, `VALACRES`, `VALDESC`)
VALUES
  ('PDV01-20250314-093512', 1201, 'N', 1, 'QF201507000000004512', 0, '14032025', '10',
   'ANA PAULA', 60.87, 0, 0);

INSERT INTO `ITEMVENDADTO`
  (`ID`, `NUMCUPOM`, `PRODUTO`, `UNIDMEDI`, `ALIQUOTA`, `TIPOALIQ`, `QTDVENDA`, `QTDEMBAL`,
   `PCOVENDA`, `DESCITEM`, `ACREITEM`)
VALUES
  ('PDV01-20250314-093512', 1201, 103, 'PC',  7.00, 'T', 2, 2, 18.49, 0, 0),
  ('PDV01-20250314-093512', 1201, 104, 'UN', 18.00, 'F', 1, 1,  8.99, 0, 0),
  ('PDV01-20250314-093512', 1201, 106, 'CX', 18.00, 'T', 1, 1, 14.90, 0, 0);

INSERT INTO `PAGAMENTODTO` (`ID`, `NUMCUPOM`, `CODESPEC`, `VALRECEB`, `VALTROCO`, `GUID`) VALUES
  ('PDV01-20250314-093512', 1201, '1', 70.00, 9.13, 'b6f1c2d4-3a57-4e21-9c0a-71d5e8a40f11');

INSERT INTO `VALIDACAODTO` (`CODLOJA`, `ID`) VALUES (1, 'PDV01-20250314-093512');

-- Batch 2 ------------------------------------------------------------------------------

INSERT INTO `VENDADTO`
  (`ID`, `NUMCUPOM`, `CANCELADA`, `CLIENTE`, `NUMSERIE`, `NUMPRE`, `DATAMOVI`, `VENDEDOR`,
   `OPERADOR`, `TOTVENDA`, `VALACRES`, `VALDESC`)
VALUES
  ('PDV02-20250314-104807', 845, 'N', 1001, 'QF201507000000004513', 0, '14032025', '11',
   'MARCOS VINICIUS', 229.80, 0, 0);

INSERT INTO `ITEMVENDADTO`
  (`ID`, `NUMCUPOM`, `PRODUTO`, `UNIDMEDI`, `ALIQUOTA`, `TIPOALIQ`, `QTDVENDA`, `QTDEMBAL`,
   `PCOVENDA`, `DESCITEM`, `ACREITEM`)
VALUES
  ('PDV02-20250314-104807', 845, 101, 'UN', 18.00, 'T', 1, 1, 189.90, 0, 0),
  ('PDV02-20250314-104807', 845, 102, 'CX', 18.00, 'T', 1, 1,  39.90, 0, 0);

INSERT INTO `PAGAMENTODTO` (`ID`, `NUMCUPOM`, `CODESPEC`, `VALRECEB`, `VALTROCO`, `GUID`) VALUES
  ('PDV02-20250314-104807', 845, '1',  29.80, 0, '0d9e4a7b-58c2-4f36-a1e9-2b7c60d3f845'),
  ('PDV02-20250314-104807', 845, '3', 200.00, 0, '5a2f8c1e-9b47-4d03-8e6a-c4f1b2d7e930');

INSERT INTO `CARTAODTO` (`ID`, `GUID`, `QTD_PARC`) VALUES
  ('PDV02-20250314-104807', '5a2f8c1e-9b47-4d03-8e6a-c4f1b2d7e930', 2);

INSERT INTO `VALIDACAODTO` (`CODLOJA`, `ID`) VALUES (1, 'PDV02-20250314-104807');

-- Batch 3 ------------------------------------------------------------------------------

-- 49.80 + 16.74 + 39.80 = 106.34 before the discount of 10.00, 96.34 paid.
INSERT INTO `VENDADTO`
  (`ID`, `NUMCUPOM`, `CANCELADA`, `CLIENTE`, `NUMSERIE`, `NUMPRE`, `DATAMOVI`, `VENDEDOR`,
   `OPERADOR`, `TOTVENDA`, `VALACRES`, `VALDESC`)
VALUES
  ('PDV01-20250314-161220', 1202, 'N', 1003, 'QF201507000000004512', 0, '14032025', '',
   'ANA PAULA', 106.34, 0, 10.00);

INSERT INTO `ITEMVENDADTO`
  (`ID`, `NUMCUPOM`, `PRODUTO`, `UNIDMEDI`, `ALIQUOTA`, `TIPOALIQ`, `QTDVENDA`, `QTDEMBAL`,
   `PCOVENDA`, `DESCITEM`, `ACREITEM`)
VALUES
  ('PDV01-20250314-161220', 1202, 105, 'PC',  7.00, 'T', 2, 2, 24.90, 0, 0),
  ('PDV01-20250314-161220', 1202, 107, 'UN', 18.00, 'T', 6, 6,  2.79, 0, 0),
  ('PDV01-20250314-161220', 1202, 108, 'CT', 18.00, 'F', 2, 2, 19.90, 0, 0);

INSERT INTO `PAGAMENTODTO` (`ID`, `NUMCUPOM`, `CODESPEC`, `VALRECEB`, `VALTROCO`, `GUID`) VALUES
  ('PDV01-20250314-161220', 1202, '4', 96.34, 0, 'e37b5d90-1c4a-4b8f-b2d6-9a0c3e7f1264');

INSERT INTO `VALIDACAODTO` (`CODLOJA`, `ID`) VALUES (1, 'PDV01-20250314-161220');

-- Batch 4: Z-reductions ------------------------------------------------------------------

-- Register 1: 18 % 30.07, 7 % 82.09, tax substitution 45.05, discounts 10.00 (gross 167.21).
-- Register 2: 18 % 229.80.
INSERT INTO `REDUCAOZDTO`
  (`ID`, `NUMSERIE`, `DATAMOVI`, `CONT_REI`, `CONT_Z`, `CONT_INI`, `CONT_FIM`, `GTOT_FIM`,
   `TOT_SUBS`, `TOT_ISEN`, `TOT_INCI`, `TOT_CANC`, `TOT_DESC`, `TOT_ACRE`,
   `TOT_TR01`, `TOT_TR02`, `TOT_TR03`, `TOT_TR04`,
   `ALQ_TR01`, `ALQ_TR02`, `ALQ_TR03`, `ALQ_TR04`)
VALUES
  ('PDV00-20250314-221500', 'QF201507000000004512', '14032025', 1, 87, 1200, 1202, 48213.55,
   45.05, 0, 0, 0, 10.00, 0,
   30.07, 82.09, 0, 0,
   18.00, 7.00, 12.00, 25.00),
  ('PDV00-20250314-221500', 'QF201507000000004513', '14032025', 1, 41, 844, 845, 23190.40,
   0, 0, 0, 0, 0, 0,
   229.80, 0, 0, 0,
   18.00, 7.00, 12.00, 25.00);

INSERT INTO `VALIDACAODTO` (`CODLOJA`, `ID`) VALUES (1, 'PDV00-20250314-221500');
