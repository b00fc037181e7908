#pragma once
// RGB <-> HSV on doubles. H in degrees (0 <= H < 360) or NaN for a grey, S 0..1, V in the unit of the
// channels. A grey's undefined hue travels as NaN from RGBtoHSV to the caller and back into HSVtoRGB.

#include "imaging/HSVLibrary/IEEE754.h"
#include "platform/core/Exceptions.h"

ZK_DECLARE_EXCEPTION(EColorError, Exception);

// Writes all three outputs.
void RGBtoHSV(double R, double G, double B, double& H, double& S, double& V);

// Writes R, G, B. S = 0 with a hue that is a number raises EColorError and writes nothing; a hue whose
// sector Trunc(H / 60) lies outside 0..5 (H = 400, say; 360 counts as 0) writes nothing and raises nothing.
void HSVtoRGB(double H, double S, double V, double& R, double& G, double& B);
