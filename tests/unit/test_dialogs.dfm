object frmOwner: TOwnerForm
  Width = 300
  Height = 120
  Caption = 'Owner'
end
