object frmRemoveMain95: TfrmRemoveMain95
  Left = 302
  Top = 269
  Width = 292
  Height = 110
  Caption = 'Uninstall...'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 16
    Top = 16
    Width = 205
    Height = 20
    Caption = 'Removing installed files...'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object foRemove: TFileOperation
    About.Strings = (
      'TFileOperation: shell file operations (copy, delete, move, rename)'
      'Version 1.0'
      'Copyright (c) Dovrane Ltd')
    Active = False
    Flags = [fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir]
    Operation = foDelete
    OperationAborted = False
  end
  object aProcess: TProcess
    ShowWindow = swShow
    Wait = True
    OnFinished = aProcessFinished
  end
end
