#pragma once
// Entries of the geodesy library Gemlov (libGemlov.so), which the core
// library loads by name. Every argument is passed by
// reference. Angles are radians unless the entry says degrees; lengths are
// metres. The library keeps one state per process: the ellipsoid and the
// projection mode chosen by utmini and seterp.
//
//   utmini(mode)             1: UTM on the WGS 84 ellipsoid (selects WGS 84);
//                            2: Gauss-Krueger on the ellipsoid of seterp
//   seterp(a, invf)          ellipsoid by semi-major axis and inverse flattening
//   lbhxyz(L, B, H, X, Y, Z) geographic -> geocentric on the current ellipsoid
//   xyzlbh(X, Y, Z, L, B, H) geocentric -> geographic on the current ellipsoid
//   datumt(X, Y, Z, P, X1, Y1, Z1)
//                            seven-parameter Helmert shift of geocentric
//                            coordinates: P = three shifts (m), a scale factor,
//                            three rotations (radians), coordinate-frame rotation
//   utmzn(Ldeg, Bdeg, Zn, Za, Zb)
//                            UTM zone number Zn (with the Norway and Svalbard
//                            exceptions), Za = the latitude in degrees (band and
//                            hemisphere), Zb = the zone's central meridian (degrees)
//   utmcnv(L, B, Zb, E, N)   UTM easting and northing (10,000 km false northing
//                            south of the equator) around central meridian Zb
//   utmrf1(E, N, Zn, Za, Ref)
//                            grid reference: zone, band letter, 100 km square and
//                            five-digit easting and northing ("32UPU9123433456");
//                            Ref receives at most 15 characters and a zero
//   gkcnv(L, B, CM, N, E)    transverse Mercator (scale 1, 500 km false easting)
//                            around central meridian CM (degrees, single
//                            precision): northing and easting
#ifdef __cplusplus
extern "C" {
#endif

void utmini(double *mode);
void seterp(double *a, double *invf);
void lbhxyz(double *l, double *b, double *h, double *x, double *y, double *z);
void xyzlbh(double *x, double *y, double *z, double *l, double *b, double *h);
void datumt(double *x, double *y, double *z, double *params, double *x1, double *y1, double *z1);
void utmzn(double *lDeg, double *bDeg, double *zone, double *za, double *zb);
void utmcnv(double *l, double *b, double *zb, double *e, double *n);
void utmrf1(double *e, double *n, double *zone, double *za, char *ref);
void gkcnv(double *l, double *b, float *cm, double *n, double *e);

#ifdef __cplusplus
}
#endif
