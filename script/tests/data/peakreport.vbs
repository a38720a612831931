' Peak report: reads the lines of an analysis report, keeps the largest
' peak of each nuclide and writes the results as a CSV file.
Option Explicit

Const OUT_FILE = "@OUT@"
Const ForReading = 1, ForWriting = 2

Class PeakResult
    Private mNuclide, mEnergy, mArea, mSigma

    Public Property Get Nuclide : Nuclide = mNuclide : End Property
    Public Property Let Nuclide(v) : mNuclide = UCase(v) : End Property
    Public Property Get Energy : Energy = mEnergy : End Property
    Public Property Let Energy(v)
        If v <= 0 Then Err.Raise 5, "PeakResult", "Energy must be positive"
        mEnergy = v
    End Property
    Public Property Get Area : Area = mArea : End Property
    Public Property Let Area(v) : mArea = CLng(v) : End Property
    Public Property Let Sigma(v) : mSigma = CLng(v) : End Property

    Public Function Significant()
        Significant = mArea > 3 * mSigma
    End Function

    Public Function CsvLine()
        CsvLine = mNuclide & ";" & Round(mEnergy, 1) & ";" & mArea & ";" & mSigma
    End Function
End Class

Dim report, re, m, peaks, p, fso, csv, line, key, skipped
report = Array("Peak 1: Cs-137  E=661.66 keV  Area=12000 +- 150", _
               "Peak 2: Co-60   E=1173.2 keV  Area=5400 +- 90", _
               "Peak 3: co-60   E=1332.5 keV  Area=4900 +- 85", _
               "Peak 4: K-40    E=1460.8 keV  Area=40 +- 30", _
               "Comment: background taken on Monday", _
               "Peak 5: Cs-137  E=661.70 keV  Area=300 +- 40")

Set re = New RegExp
re.Pattern = "^Peak\s+(\d+):\s+(\S+)\s+E=([\d.]+)\s*keV\s+Area=(\d+)\s*\+-\s*(\d+)$"
re.IgnoreCase = True

Set peaks = CreateObject("Scripting.Dictionary")
peaks.CompareMode = 1
skipped = 0
For Each line In report
    If re.Test(line) Then
        Set m = re.Execute(line)(0)
        Set p = New PeakResult
        With p
            .Nuclide = m.SubMatches(1)
            .Energy = CDbl(Replace(m.SubMatches(2), ".", Mid(CStr(0.5), 2, 1)))
            .Area = m.SubMatches(3)
            .Sigma = m.SubMatches(4)
        End With
        If Not p.Significant() Then
            skipped = skipped + 1
        ElseIf Not peaks.Exists(p.Nuclide) Then
            peaks.Add p.Nuclide, p
        ElseIf peaks(p.Nuclide).Area < p.Area Then
            Set peaks(p.Nuclide) = p
        End If
    End If
Next

Set fso = CreateObject("Scripting.FileSystemObject")
Set csv = fso.CreateTextFile(OUT_FILE, True)
csv.WriteLine "Nuclide;Energy;Area;Sigma"
For Each key In peaks.Keys
    csv.WriteLine peaks(key).CsvLine()
Next
csv.Close

MsgBox peaks.Count & " nuclides, " & skipped & " peak(s) below 3 sigma, written to " & fso.GetFileName(OUT_FILE)
