#include "imaging/HSVLibrary/HSVLibrary.h"

#include "platform/core/Pascal.h"

// The NaN hue and the Extended arithmetic rely on IEEE semantics that fast-math gives up.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "build this unit without fast-math"
#endif

// Every expression is evaluated in Extended and narrowed where it lands in a double, as the x87 code did.

void RGBtoHSV(double R, double G, double B, double& H, double& S, double& V) {
  double min = R;
  double max = R;
  if (G < min) min = G;
  if (G > max) max = G;
  if (B < min) min = B;
  if (B > max) max = B;
  V = max;
  const double delta = static_cast<Extended>(V) - min;
  if (V != 0)
    S = static_cast<Extended>(delta) / V;
  else
    S = 0;
  if (S == 0) {
    H = NaN;
    return;
  }
  Extended h;
  if (R == V)
    h = (static_cast<Extended>(G) - B) * 60.0L / delta;
  else if (G == V)
    h = (static_cast<Extended>(B) - R) * 60.0L / delta + 120.0L;
  else
    h = (static_cast<Extended>(R) - G) * 60.0L / delta + 240.0L;
  H = static_cast<double>(h);
  if (H < 0) H = static_cast<Extended>(H) + 360.0L;
}

void HSVtoRGB(double H, double S, double V, double& R, double& G, double& B) {
  if (S == 0) {
    if (!IsNaN(H)) throw EColorError("HSVtoRGB:  S = 0 and H has a value");
    R = V;
    G = V;
    B = V;
    return;
  }
  double h = H == 360 ? 0.0 : H;
  h = static_cast<Extended>(h) / 60.0L;
  const Int64 i = Trunc(h);  // a NaN or huge hue raises EInvalidOp, as the FPU did
  const double f = static_cast<Extended>(h) - i;
  const double p = static_cast<Extended>(V) * (1.0L - S);
  const double q = static_cast<Extended>(V) * (1.0L - static_cast<Extended>(S) * f);
  const double t = static_cast<Extended>(V) * (1.0L - static_cast<Extended>(S) * (1.0L - f));
  switch (i) {
    case 0:
      R = V;
      G = t;
      B = p;
      break;
    case 1:
      R = q;
      G = V;
      B = p;
      break;
    case 2:
      R = p;
      G = V;
      B = t;
      break;
    case 3:
      R = p;
      G = q;
      B = V;
      break;
    case 4:
      R = t;
      G = p;
      B = V;
      break;
    case 5:
      R = V;
      G = p;
      B = q;
      break;
    default:
      break;  // outside the sectors: outputs stay as they were
  }
}
