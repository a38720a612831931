// Measures the Cs-137 line on the first simulated card and keeps the result
// in a spectrum file. Written as an operator would, for the script host.
var dev = winQUMA.Device;
var spc = winQUMA.Spectrum;
var busy = "", handled = "";

// Which ports acquire at the moment
for (var port = 1; port <= winQUMA.Utils.NumberOfPorts; port++) {
  dev.Number = port;
  if (dev.Acquisition == 1) busy += port + " ";
}

// Three seconds on port 5
dev.Number = 5;
spc.Number = 5;
spc.Clear();
dev.PresetRealTime(3);
dev.Acquisition = 1;
for (var waited = 0; dev.Acquisition == 1 && waited < 30; waited++)
  winQUMA.Utils.Wait(1);
if (spc.LiveTime <= 0) throw new Error("no live time on port 5");

// The counts into spectrum 12, 0.4 keV per channel, the 662 keV peak
spc.Number = 12;
spc.Length = 4096;
spc.Clear();
spc.Add(5);
spc.EnergyCalibration(1000, 3000, 0, 0, 400, 1200, 0, 0);
spc.DeleteAllRois();
spc.Roi.MakeRoi(662, 2);
var lft = spc.Roi.LeftMargin;
var rgt = spc.Roi.RightMargin;
spc.Integrate.Calculate(spc.ChannelToEnergy(lft), spc.ChannelToEnergy(rgt));

// A port that does not exist: the error is handled here
try {
  dev.Number = 99;
  dev.HV = 0;
} catch (e) {
  handled = e.message;
}

spc.Comment = "ROI " + lft + "-" + rgt + " C " + Math.round(spc.Integrate.Centroid) +
  " N " + Math.round(spc.Integrate.Net) + " " + handled;
spc.Save("MeasureJS.spc");
