#include "dsp/fft.h"

#include <cmath>

namespace {

// pi and 2 pi as the transforms use them: 4 atan(1) and 8 atan(1) in single precision,
// worked out on first use so they exist before any transform runs.
float pi() {
  static const float value = static_cast<float>(4.0 * std::atan(1.0));
  return value;
}
float twoPi() {
  static const float value = static_cast<float>(8.0 * std::atan(1.0));
  return value;
}

// The rotation increment of angle theta: wpr = -2 sin^2(theta/2), wpi = sin(theta).
inline void rotationStep(float theta, float& wpr, float& wpi) {
  const double half = std::sin(static_cast<double>(theta) / 2.0);
  wpr = static_cast<float>(-2.0 * half * half);
  wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
}

// (wr, wi) <- (wr, wi) rotated by (1 + wpr, wpi); the old wr is used in both.
inline void rotate(double& wr, double& wi, double wpr, double wpi) {
  const double oldWr = wr;
  wr = wr + wr * wpr - wi * wpi;
  wi = wi + wi * wpr + oldWr * wpi;
}

}  // namespace

void makeHannWindow(float* w, std::uint32_t n) {
  if (n == 0) return;
  const double step = (4.0 * std::atan(1.0)) * 2.0 / static_cast<double>(n);
  double angle = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    w[i] = static_cast<float>(0.5 * (1.0 - std::cos(angle)));
    angle += step;
  }
}

void applyWindow(float* data, const float* window, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) data[i] = window[i] * data[i];
}

void bitReverse(float* x, int nd) {
  int j = 0;
  for (int i = 0; i < nd; i += 2) {
    if (j > i) {
      const float tr = x[j];
      const float ti = x[j + 1];
      x[j] = x[i];
      x[j + 1] = x[i + 1];
      x[i] = tr;
      x[i + 1] = ti;
    }
    int m = nd / 2;
    while (m >= 2 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

void complexFft(float* x, int n, bool forward) {
  const int nd = 2 * n;
  bitReverse(x, nd);
  for (int mmax = 2; mmax < nd; mmax *= 2) {
    const int istep = 2 * mmax;
    const float theta = forward ? twoPi() / static_cast<float>(mmax) : twoPi() / static_cast<float>(-mmax);
    float wpr = 0.0f;
    float wpi = 0.0f;
    rotationStep(theta, wpr, wpi);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 0; m < mmax; m += 2) {
      for (int i = m; i < nd; i += istep) {
        const int j = i + mmax;
        const double xj = x[j];
        const double xj1 = x[j + 1];
        const double tr = wr * xj - wi * xj1;
        const double ti = wr * xj1 + wi * xj;
        const double xi = x[i];
        const double xi1 = x[i + 1];
        x[j] = static_cast<float>(xi - tr);
        x[j + 1] = static_cast<float>(xi1 - ti);
        x[i] = static_cast<float>(xi + tr);
        x[i + 1] = static_cast<float>(xi1 + ti);
      }
      rotate(wr, wi, wpr, wpi);
    }
  }
  // nd is a power of two, so multiplying by 1/nd is exact division by nd.
  const double scale = forward ? 1.0 / static_cast<double>(nd) : 2.0;
  for (int i = 0; i < nd; ++i) x[i] = static_cast<float>(static_cast<double>(x[i]) * scale);
}

void realFft(float* x, int n, bool forward) {
  float theta = pi() / static_cast<float>(n);
  double wr = 1.0;
  double wi = 0.0;
  const double c1 = 0.5;
  double c2 = 0.0;
  // The DC and half-rate pair lives outside the array while the halves are combined.
  float xr = 0.0f;
  float xi = 0.0f;
  if (forward) {
    c2 = -0.5;
    complexFft(x, n, true);
    xr = x[0];
    xi = x[1];
  } else {
    c2 = 0.5;
    theta = -theta;
    xr = x[1];
    xi = 0.0f;
    x[1] = 0.0f;
  }
  float wpr = 0.0f;
  float wpi = 0.0f;
  rotationStep(theta, wpr, wpi);

  for (int i = 0; i <= n / 2; ++i) {
    const int i1 = 2 * i;
    const int i2 = i1 + 1;
    const int i3 = 2 * n + 1 - i2;
    const int i4 = i3 + 1;
    float& a = (i > 0) ? x[i3] : xr;
    float& b = (i > 0) ? x[i4] : xi;
    const double x1 = x[i1];
    const double x2 = x[i2];
    const double av = a;
    const double bv = b;
    const double h1r = c1 * (x1 + av);
    const double h1i = c1 * (x2 - bv);
    const double h2r = -c2 * (x2 + bv);
    const double h2i = c2 * (x1 - av);
    x[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
    x[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
    a = static_cast<float>(h1r - wr * h2r + wi * h2i);
    b = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    rotate(wr, wi, wpr, wpi);
  }

  if (forward) {
    x[1] = xr;
  } else {
    complexFft(x, n, false);
  }
}
