#!/usr/bin/env python3
"""Writes the nuclide table shipped with the default installation:
config/NUCDATA/Nuclide.db, a few dozen common gamma lines.

Energies (keV), emission probabilities (%) and half-lives are the evaluated
values of the public nuclear data of the National Nuclear Data Center
(NuDat, Brookhaven National Laboratory, from the ENSDF evaluations), as also
given by the IAEA Live Chart of Nuclides, rounded to the digits below.

The file has the layout that nucdb/nuclidetable.cpp creates: table "Nuclide"
with the eight fields and the index "Nuclidename". Every line is selected
(Test = 1), the efficiency is 100 %, the activity limit 0, and HLTTemp holds
the half-life in seconds (display unit "s").

Run from the repository root:  python3 nucdb/make_default_table.py
"""
import os
import sqlite3
import sys

SECOND = 1.0
MINUTE = 60.0
HOUR = 3600.0
DAY = 86400.0
YEAR = 365.25 * DAY

# nuclide, half-life, unit, [(energy keV, emission probability %), ...]
LINES = [
    ("Am-241", 432.6, YEAR, [(59.5409, 35.92)]),
    ("Cd-109", 461.4, DAY, [(88.0336, 3.644)]),
    ("Co-57", 271.74, DAY, [(122.06065, 85.60), (136.47356, 10.68)]),
    ("Tc-99m", 6.0072, HOUR, [(140.511, 89.06)]),
    ("Ce-139", 137.641, DAY, [(165.8575, 79.90)]),
    ("Ra-226", 1600.0, YEAR, [(186.211, 3.64)]),
    ("Pb-212", 10.64, HOUR, [(238.632, 43.6)]),
    ("Hg-203", 46.594, DAY, [(279.1952, 81.56)]),
    ("Pb-214", 27.06, MINUTE, [(295.224, 18.414), (351.932, 35.60)]),
    ("Ir-192", 73.829, DAY, [(316.5061, 82.86), (468.0688, 47.84)]),
    ("Cr-51", 27.704, DAY, [(320.0824, 9.91)]),
    ("Ba-133", 10.551, YEAR, [(80.9979, 32.9), (276.3989, 7.16), (302.8508, 18.34),
                              (356.0129, 62.05), (383.8485, 8.94)]),
    ("I-131", 8.0252, DAY, [(364.490, 81.5), (636.989, 7.16)]),
    ("Sn-113", 115.09, DAY, [(391.698, 64.97)]),
    ("Sb-125", 2.7586, YEAR, [(427.874, 29.6), (600.597, 17.76)]),
    ("Be-7", 53.22, DAY, [(477.6035, 10.44)]),
    ("Sr-85", 64.849, DAY, [(514.0048, 96.0)]),
    ("Tl-208", 3.053, MINUTE, [(583.187, 85.0), (2614.511, 99.754)]),
    ("Cs-134", 2.0652, YEAR, [(604.721, 97.62), (795.864, 85.46)]),
    ("Bi-214", 19.9, MINUTE, [(609.312, 45.49), (1120.287, 14.91), (1764.494, 15.31)]),
    ("Ag-110m", 249.83, DAY, [(657.7600, 95.61), (884.6781, 75.0)]),
    ("Cs-137", 30.08, YEAR, [(661.657, 85.10)]),
    ("Zr-95", 64.032, DAY, [(724.192, 44.27), (756.725, 54.38)]),
    ("Nb-95", 34.991, DAY, [(765.803, 99.808)]),
    ("Co-58", 70.86, DAY, [(810.7593, 99.45)]),
    ("Mn-54", 312.20, DAY, [(834.848, 99.976)]),
    ("Y-88", 106.626, DAY, [(898.042, 93.7), (1836.063, 99.2)]),
    ("Ac-228", 6.15, HOUR, [(911.204, 25.8), (968.971, 15.8)]),
    ("Eu-152", 13.517, YEAR, [(121.7817, 28.53), (244.6974, 7.55), (344.2785, 26.59),
                              (778.9045, 12.93), (964.057, 14.51), (1085.837, 10.11),
                              (1112.076, 13.67), (1408.013, 20.87)]),
    ("Fe-59", 44.495, DAY, [(1099.245, 56.5), (1291.590, 43.2)]),
    ("Zn-65", 243.93, DAY, [(1115.539, 50.04)]),
    ("Co-60", 5.2713, YEAR, [(1173.228, 99.85), (1332.492, 99.9826)]),
    ("Na-22", 2.6018, YEAR, [(1274.537, 99.94)]),
    ("K-40", 1.248e9, YEAR, [(1460.820, 10.66)]),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "config", "NUCDATA", "Nuclide.db")
    if len(sys.argv) > 1:
        target = sys.argv[1]
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.remove(target)
    db = sqlite3.connect(target)
    db.execute('CREATE TABLE "Nuclide" (Peakenergy REAL PRIMARY KEY, Nuclidename TEXT NOT NULL, '
               'HLT REAL, HLTTemp REAL, DecayProbability REAL, DetectorEfficiency REAL, '
               'Test INTEGER, ActivityLimit REAL)')
    db.execute('CREATE INDEX "Nuclidename" ON "Nuclide" (Nuclidename)')
    rows = []
    for name, half, unit, lines in LINES:
        assert len(name) <= 10, name
        seconds = half * unit
        for energy, probability in lines:
            rows.append((energy, name, seconds, seconds, probability, 100.0, 1, 0.0))
    rows.sort()
    db.executemany("INSERT INTO Nuclide VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.execute("VACUUM")
    db.close()
    print(f"{target}: {len(rows)} lines")


if __name__ == "__main__":
    main()
