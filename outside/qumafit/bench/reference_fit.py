#!/usr/bin/python3
"""Independent reference for the single-peak fits: the Poisson maximum-likelihood
fit (scipy.optimize.minimize, a Newton conjugate-gradient trust region on the
negative log-likelihood) of the spectra that qumafit_fittruth --dump wrote, with
the same models (a Gaussian's or a Pearson VII curve's content over each channel
on a linear background), the same windows and start values. Prints the
report's table for the reference, and per dump and case how far our fits of
the same spectra lie from it (area in percent, centroid in channels, background
in counts per channel): the dumps of two builds compare them on the same
spectra.

    python3 reference_fit.py spectra.txt [more dumps of the same spectra] [spectra per case]

Needs python3-scipy (Debian); not part of the tests.
"""
import math
import sys
from collections import OrderedDict

import numpy as np
from scipy.optimize import minimize
from scipy.special import erf

SIGMA_PER_FWHM = 1 / (2 * math.sqrt(2 * math.log(2)))
ROOT2PI = math.sqrt(2 * math.pi)

# Gauss-Legendre nodes over one channel for the Pearson curve's content.
GL_T, GL_W = np.polynomial.legendre.leggauss(12)


def pearson_area(h, a, m):
    k = 2 ** (1 / m) - 1
    return h * a * math.sqrt(math.pi) * math.exp(math.lgamma(m - 0.5) - math.lgamma(m)) / math.sqrt(k)


class Gauss:
    names = 5

    def __init__(self, left, right):
        self.x = np.arange(left, right + 1) + 0.5
        self.edges = np.arange(left, right + 2, dtype=float)
        self.origin = left

    def mu_jac(self, p):
        h, c, s, b0, b1 = p
        u = (self.edges - c) / s
        cdf = 0.5 * (1 + erf(u / math.sqrt(2)))
        pdf = np.exp(-0.5 * u * u)
        content = np.diff(cdf)
        mu = h * s * ROOT2PI * content + b0 + b1 * (self.x - self.origin)
        jac = np.empty((len(self.x), 5))
        jac[:, 0] = s * ROOT2PI * content
        jac[:, 1] = h * (pdf[:-1] - pdf[1:])
        jac[:, 2] = h * (ROOT2PI * content + u[:-1] * pdf[:-1] - u[1:] * pdf[1:])
        jac[:, 3] = 1
        jac[:, 4] = self.x - self.origin
        return mu, jac

    def start(self, h0, c0, s0, b0, b1):
        return np.array([h0, c0, s0, b0, b1])

    def results(self, p, cov):
        area = p[0] * p[2] * ROOT2PI
        grad = np.array([area / p[0], 0, area / p[2], 0, 0])
        return area, grad, p[2] / SIGMA_PER_FWHM, p[3] + p[4] * (p[1] - self.origin)

    def valid(self, p):
        return p[0] > 0 and p[2] > 0.05


class Pearson:
    names = 6

    def __init__(self, left, right):
        self.x = np.arange(left, right + 1) + 0.5
        self.origin = left

    def mu(self, p):
        h, c, a, m, b0, b1 = p
        k = 2 ** (1 / m) - 1
        u = (self.x[:, None] + 0.5 * GL_T[None, :] - c) / a
        return (h * (1 + u * u * k) ** (-m)) @ (0.5 * GL_W) + b0 + b1 * (self.x - self.origin)

    def mu_jac(self, p):
        mu = self.mu(p)
        jac = np.empty((len(self.x), 6))
        for j in range(6):
            d = 1e-6 * max(abs(p[j]), 1e-2)
            q1, q2 = p.copy(), p.copy()
            q1[j] += d
            q2[j] -= d
            jac[:, j] = (self.mu(q1) - self.mu(q2)) / (2 * d)
        return mu, jac

    def start(self, h0, c0, s0, b0, b1):
        return np.array([h0, c0, s0 * 1.1774, 5.0, b0, b1])

    def results(self, p, cov):
        area = pearson_area(p[0], p[2], p[3])
        grad = np.zeros(6)
        for j in (0, 2, 3):
            d = 1e-6 * p[j]
            q1, q2 = p.copy(), p.copy()
            q1[j] += d
            q2[j] -= d
            grad[j] = (pearson_area(q1[0], q1[2], q1[3]) - pearson_area(q2[0], q2[2], q2[3])) / (2 * d)
        return area, grad, 2 * p[2], p[4] + p[5] * (p[1] - self.origin)

    def valid(self, p):
        return p[0] > 0 and p[2] > 0.05 and 0.55 < p[3] < 200


def fit(model, counts, left, right, centre, fwhm):
    n = np.asarray(counts, dtype=float)
    curve = Gauss(left, right) if model == 0 else Pearson(left, right)
    x = curve.x
    sigma = fwhm * SIGMA_PER_FWHM
    c0, s0 = centre + 0.2 * sigma, 1.2 * sigma
    e = min(3, len(n) // 4)
    lm, rm = n[:e].mean(), n[-e:].mean()
    xl, xr = x[(e - 1) // 2], x[-1 - (e - 1) // 2]
    b1 = (rm - lm) / (xr - xl)
    b0 = lm - b1 * (xl - left)
    ci = min(max(int(c0 - left), 0), len(n) - 1)
    h0 = max(n[ci] - (b0 + b1 * (x[ci] - left)), 1.0)
    p0 = curve.start(h0, c0, s0, b0, b1)
    # Parameters in units of their rough size, so that the trust region is round.
    scale = np.maximum(np.abs(p0), 1.0)

    def parts(z):
        p = z * scale
        mu, jac = curve.mu_jac(p)
        return p, mu, jac * scale[None, :]

    def nll(z):
        p, mu, _ = parts(z)
        if not curve.valid(p) or np.any(mu <= 0):
            return np.inf
        return float(np.sum(mu - n * np.log(mu)))

    def grad(z):
        p, mu, jac = parts(z)
        return jac.T @ (1 - n / np.maximum(mu, 1e-12))

    def hess(z):
        # The expected information (Fisher scoring): positive definite.
        p, mu, jac = parts(z)
        return jac.T @ (jac / np.maximum(mu, 1e-12)[:, None])

    # A second descent from where the first ended, and one from the simplex
    # search's end, for the few spectra where a descent stalls: the lowest
    # negative log-likelihood wins.
    best = None
    for start in (p0 / scale, None):
        if start is None:
            start = minimize(nll, best.x, method="Nelder-Mead",
                             options={"maxiter": 4000, "xatol": 1e-8, "fatol": 1e-10}).x
        for _ in range(2):
            res = minimize(nll, start, jac=grad, hess=hess, method="trust-ncg",
                           options={"gtol": 1e-8, "maxiter": 300})
            if best is None or res.fun < best.fun:
                best = res
            start = res.x
    p, mu, jac = parts(best.x)
    if not np.isfinite(nll(best.x)) or not curve.valid(p):
        return None
    jac = jac / scale[None, :]
    try:
        cov = np.linalg.inv(jac.T @ (jac / mu[:, None]))
    except np.linalg.LinAlgError:
        return None
    area, g, width, bg = curve.results(p, cov)
    area_err = math.sqrt(max(g @ cov @ g, 0))
    c_err = math.sqrt(max(cov[1, 1], 0))
    return area, width, bg, p[1], c_err, area_err


def spread(v):
    v = np.asarray(v)
    if len(v) == 0:
        return 0.0, 0.0
    return v.mean(), v.std(ddof=1) if len(v) > 1 else 0.0


def read(path, limit):
    cases = OrderedDict()
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            rows = cases.setdefault(fields[0], [])
            if limit is None or len(rows) < limit:
                rows.append(fields)
    return cases


def main():
    paths = [a for a in sys.argv[1:] if not a.isdigit()]
    numbers = [int(a) for a in sys.argv[1:] if a.isdigit()]
    limit = numbers[0] if numbers else None
    cases = read(paths[0], limit)
    # Our fits of the same spectra by other builds (the same seeds): their
    # results beside the reference.
    others = [read(p, limit) for p in paths[1:]]
    print("reference: Poisson maximum likelihood (scipy trust-ncg), the same spectra\n")
    print("%-38s %6s | %15s | %15s | %15s | %13s | %13s" % (
        "case", "failed", "area bias %", "FWHM bias %", "bg bias /ch", "c pull m/sd", "A pull m/sd"))
    differences = [[] for _ in paths]
    for what, rows in cases.items():
        failed = 0
        area, width, bg, cp, ap = [], [], [], [], []
        d = [([], [], []) for _ in paths]
        for index, fields in enumerate(rows):
            model, centre, fwhm, true_area, true_bg = int(fields[1]), *map(float, fields[2:6])
            left, right = int(fields[7]), int(fields[8])
            counts = [int(c) for c in fields[9].split(",")]
            r = fit(model, counts, left, right, centre, fwhm)
            if r is None or not r[4] > 0 or not r[5] > 0:
                failed += 1
                continue
            area.append(r[0] / true_area - 1)
            width.append(r[1] / fwhm - 1)
            bg.append(r[2] - true_bg)
            cp.append((r[3] - centre) / r[4])
            ap.append((r[0] - true_area) / r[5])
            for k, source in enumerate([rows] + [o[what] for o in others]):
                ours = source[index]
                if ours[9] != fields[9]:
                    raise SystemExit("%s: the dumps hold other spectra" % paths[k])
                if len(ours) > 10 and ours[10] == "1":
                    ours_area, ours_centroid, ours_bg = map(float, ours[11:14])
                    d[k][0].append(100 * (ours_area / r[0] - 1))
                    d[k][1].append(ours_centroid - r[3])
                    d[k][2].append(ours_bg - r[2])
        root = math.sqrt(max(1, len(area)))
        a, w, b, c, p = spread(area), spread(width), spread(bg), spread(cp), spread(ap)
        print("%-38s %6d | %6.2f (%5.2f) | %6.2f (%5.2f) | %6.3f (%5.3f) | %5.2f / %5.2f | %5.2f / %5.2f" % (
            what, failed, 100 * a[0], 100 * a[1] / root, 100 * w[0], 100 * w[1] / root, b[0], b[1] / root,
            c[0], c[1], p[0], p[1]))
        sys.stdout.flush()
        for k in range(len(paths)):
            differences[k].append((what, len(d[k][0]), spread(d[k][0]), spread(d[k][1]), spread(d[k][2])))
    for k, path in enumerate(paths):
        print("\nours (%s) - reference on the same spectra (both usable): mean / sd" % path)
        print("%-38s %6s | %17s | %17s | %17s" % ("case", "fits", "area %", "centroid ch", "bg /ch"))
        for what, count, a, c, b in differences[k]:
            print("%-38s %6d | %7.3f / %7.3f | %7.4f / %7.4f | %7.4f / %7.4f" % (
                what, count, a[0], a[1], c[0], c[1], b[0], b[1]))


if __name__ == "__main__":
    main()
