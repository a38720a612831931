' Measures the Cs-137 line on the first simulated card and keeps the result
' in a spectrum file. Written as an operator would, for the script host.
Option Explicit
Dim dev, spc, port, busy, waited, handled, lft, rgt

Set dev = winQUMA.Device
Set spc = winQUMA.Spectrum

' Which ports acquire at the moment
For port = 1 To winQUMA.Utils.NumberOfPorts
  dev.Number = port
  If dev.Acquisition = 1 Then busy = busy & port & " "
Next

' Three seconds on port 5
dev.Number = 5
spc.Number = 5
spc.Clear
dev.PresetRealTime 3
dev.Acquisition = 1
waited = 0
Do While dev.Acquisition = 1 And waited < 30
  winQUMA.Utils.Wait 1
  waited = waited + 1
Loop
If spc.LiveTime <= 0 Then Err.Raise vbObjectError + 1, "Measure", "no live time on port 5"

' The counts into spectrum 12, 0.4 keV per channel, the 662 keV peak
spc.Number = 12
spc.Length = 4096
spc.Clear
spc.Add 5
spc.EnergyCalibration 1000, 3000, 0, 0, 400, 1200, 0, 0
spc.DeleteAllRois
spc.Roi.MakeRoi 662, 2
lft = spc.Roi.LeftMargin
rgt = spc.Roi.RightMargin
spc.Integrate.Calculate spc.ChannelToEnergy(lft), spc.ChannelToEnergy(rgt)

' A port that does not exist: the error is handled here
On Error Resume Next
dev.Number = 99
dev.HV = 0
handled = Err.Description
On Error GoTo 0

spc.Comment = "ROI " & lft & "-" & rgt & " C " & Round(spc.Integrate.Centroid) & _
  " N " & CLng(spc.Integrate.Net) & " " & handled
spc.Save "MeasureVB.spc"
MsgBox "Ports acquiring before: " & busy & vbCrLf & spc.Comment
