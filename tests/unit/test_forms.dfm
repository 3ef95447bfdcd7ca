object frmTest: TTestForm
  Left = 10
  Top = 20
  Width = 300
  Height = 120
  Caption = 'Form under test'
  Position = poScreenCenter
  OnShow = FormShow
  object Label1: TLabel
    Left = 8
    Top = 8
    Caption = 'Label text'
  end
end
