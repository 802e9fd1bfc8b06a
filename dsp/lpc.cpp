#include "dsp/lpc.h"
#include "dsp/clones.h"

#include <cmath>
#include <cstring>
#include <limits>

// The stored glottal pulse. Entries at multiples of 4 are the ones the synthesis reads;
// the entries between them were filled by a monotone cubic through the known values, so
// the whole table is one smooth wave with its peak 15014 at 274 and its trough -9297 at 285.
const float glottalPulseTable[kGlottalPulseLength] = {
    0, 0, 1, -1, 0, 0, 0, 0, 1, 1, 513, 561,
    565, 506, 356, 159, -42, -275, -557, -831, -1037, -1178, -1297, -1396,
    -1479, -1543, -1593, -1643, -1708, -1810, -1941, -2075, -2185, -2275, -2360, -2427,
    -2464, -2476, -2470, -2454, -2431, -2391, -2321, -2226, -2110, -1922, -1639, -1301,
    -950, -545, -74, 379, 730, 1008, 1266, 1457, 1531, 1487, 1374, 1223,
    1066, 883, 657, 423, 217, 39, -129, -282, -411, -527, -635, -722,
    -778, -812, -840, -859, -866, -854, -827, -800, -788, -799, -830, -874,
    -926, -1008, -1133, -1283, -1441, -1612, -1808, -2015, -2223, -2448, -2690, -2912,
    -3077, -3202, -3305, -3347, -3278, -3101, -2808, -2455, -2102, -1710, -1262, -846,
    -548, -356, -197, -70, 24, 87, 131, 176, 240, 363, 540, 721,
    856, 954, 1044, 1109, 1135, 1086, 964, 805, 646, 477, 282, 83,
    -93, -243, -382, -513, -641, -760, -872, -986, -1114, -1278, -1468, -1647,
    -1779, -1875, -1961, -2023, -2047, -1969, -1784, -1562, -1374, -1210, -1039, -905,
    -851, -912, -1045, -1178, -1239, -1228, -1196, -1146, -1081, -860, -434, 55,
    465, 820, 1182, 1463, 1576, 1507, 1339, 1128, 934, 730, 500, 312,
    234, 327, 541, 775, 930, 1010, 1079, 1127, 1145, 937, 455, -91,
    -490, -750, -989, -1165, -1233, -998, -444, 198, 701, 1078, 1444, 1720,
    1830, 1605, 1093, 535, 174, -1, -151, -254, -293, -17, 629, 1373,
    1943, 2352, 2743, 3036, 3151, 3116, 3040, 2964, 2929, 2987, 3114, 3241,
    3299, 3216, 3007, 2726, 2431, 2017, 1473, 1001, 799, 1008, 1540, 2251,
    2997, 4042, 5409, 6597, 7105, 7077, 6999, 6879, 6724, 6156, 5127, 4141,
    3700, 3749, 3880, 4074, 4307, 4853, 5736, 6556, 6918, 6889, 6826, 6762,
    6733, 6780, 6913, 7119, 7386, 8210, 9758, 11521, 12991, 14291, 15014, 14723,
    14047, 12323, 9247, 5653, 2379, -767, -4095, -6945, -8657, -9297, -8827, -7770,
    -6653, -5425, -3984, -2786, -2285, -2523, -3052, -3593, -3867, -3910, -3943, -3963,
    -3970, -3616, -2837, -2058, -1704, -1711, -1726, -1740, -1747, -1717, -1641, -1536,
    -1423, -1248, -1009, -798, -707, -984, -1592, -2201, -2478, -2440, -2333, -2165,
    -1947, -1179, 283, 1895, 3116, 3986, 4803, 5409, 5646, 5376, 4716, 3888,
    3115, 2392, 1619, 880, 254, -262, -726, -1135, -1487, -1829, -2163, -2415,
    -2515, -2414, -2170, -1867, -1593, -1317, -1011, -763, -661, -834, -1250, -1756,
    -2198, -2610, -3050, -3401, -3544, -3432, -3186, -2941, -2829, -2833, -2844, -2861,
    -2885, -3078, -3485, -3929, -4233, -4365, -4254, -3980, -3636, -3125, -2398, -1618,
    -945, -323, 311, 804, 1002, 996, 980, 953, 917, 727, 330, -141,
    -548, -922, -1316, -1627, -1753, -1744, -1719, -1684, -1642, -1558, -1429, -1311,
    -1259, -1261, -1265, -1269, -1271, -1222, -1105, -961, -835, -715, -586, -482,
    -440, -516, -703, -945, -1181, -1446, -1758, -2036, -2197, -2267, -2324, -2361,
    -2375, -2298, -2101, -1832, -1543, -1180, -710, -213, 232, 673, 1132, 1493,
    1639, 1582, 1434, 1232, 1010, 684, 238, -184, -440, -542, -611, -671,
    -745, -830, -917, -1025, -1170, -1475, -1954, -2464, -2860, -3162, -3449, -3663,
    -3747, -3649, -3407, -3102, -2811, -2523, -2205, -1906, -1676, -1503, -1350, -1229,
    -1151, -1100, -1057, -1028, -1017, -1040, -1091, -1142, -1165, -1152, -1118, -1067,
    -1007, -894, -715, -521, -361, -226, -92, 10, 51, 49, 43, 34,
    24, 5, -12, -22, -26, -23, -17, -10, -5, 2, 4, 6,
    6, 6, 5, 0, 0,
};

namespace {

// Lags of the autocorrelation are worked out side by side: every lag keeps its own sum in
// increasing sample order, the block only lets vector lanes run across neighbouring lags.
// Four-double vectors: the avx2 clone runs them as single instructions, the default clone
// as pairs of SSE2 operations, with identical results (no fused multiply-add).
typedef double Double4 __attribute__((vector_size(32)));
constexpr int kLagVectors = 8;
constexpr int kLagBlock = 4 * kLagVectors;
// Frames up to this length are widened to double once, on the stack.
constexpr int kWideFrame = 4096;

// r[k] <- sum over i = 0 .. n-2-k of x[i] * x[i+k], for k = 0 .. n-1; x holds the samples
// widened to double (the product of two floats is exact in double).
VOKARI_CLONES void autocorrelateWide(const double* x, int n, float* r) {
  int k0 = 0;
  for (; k0 + kLagBlock <= n; k0 += kLagBlock) {
    Double4 acc[kLagVectors] = {};
    // Samples every lag of the block takes part in, then each lag's own tail.
    const int common = n - k0 - kLagBlock;
    for (int i = 0; i < common; ++i) {
      const double xi = x[i];
      const double* y = x + i + k0;
      for (int v = 0; v < kLagVectors; ++v) {
        Double4 yv;
        std::memcpy(&yv, y + 4 * v, sizeof yv);
        acc[v] += xi * yv;
      }
    }
    for (int b = 0; b < kLagBlock; ++b) {
      const int k = k0 + b;
      double s = acc[b / 4][b % 4];
      for (int i = (common > 0 ? common : 0); i <= n - 2 - k; ++i) s += x[i] * x[i + k];
      r[k] = static_cast<float>(s);
    }
  }
  for (int k = k0; k < n; ++k) {
    double s = 0.0;
    for (int i = 0; i <= n - 2 - k; ++i) s += x[i] * x[i + k];
    r[k] = static_cast<float>(s);
  }
}

// The same sums for frames too long for the stack copy, one lag at a time.
void autocorrelateLong(const float* x, int n, float* r) {
  for (int k = 0; k < n; ++k) {
    double s = 0.0;
    for (int i = 0; i <= n - 2 - k; ++i) s += static_cast<double>(x[i]) * static_cast<double>(x[i + k]);
    r[k] = static_cast<float>(s);
  }
}

void autocorrelate(const float* x, int n, float* r) {
  if (n > kWideFrame) {
    autocorrelateLong(x, n, r);
    return;
  }
  double wide[kWideFrame];
  for (int i = 0; i < n; ++i) wide[i] = x[i];
  autocorrelateWide(wide, n, r);
}

// The period as a whole number of samples, saturated to the int range so an infinite
// or huge pitch gives a (never-ending) period rather than an undefined conversion.
int periodOf(float pitch) {
  const double p = static_cast<double>(pitch) + 0.5;
  if (p >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  // Any period <= 0 starts a pulse on every sample; keep one step of headroom below it.
  if (p <= static_cast<double>(std::numeric_limits<int>::min() + 1)) return std::numeric_limits<int>::min() + 1;
  return static_cast<int>(p);
}

}  // namespace

float autocorrelatePitch(const float* samples, int length, float* r) {
  const int n = length;
  autocorrelate(samples, n, r);

  int i = static_cast<int>(n * 0.02);
  bool found = true;
  // Skip the first lobe around lag 0: start just after its first minimum.
  if (i < n && r[0] > r[i]) {
    found = false;
    for (int m = i; m + 1 < n; ++m) {
      if (r[m] <= r[m + 1]) {
        i = m + 1;
        found = true;
        break;
      }
    }
  }

  int lag = 0;
  if (found) {
    lag = i;
    float best = 0.0f;
    for (int j = i; j < n / 2; ++j) {
      if (r[j] > best) {
        best = r[j];
        lag = j;
      }
    }
  }

  // Lag weighting (n - j) / n, which the rest of the analysis uses too.
  const float w = 1.0f / static_cast<float>(n);
  for (int j = 0; j < n; ++j)
    r[j] = static_cast<float>(static_cast<double>(n - j) * static_cast<double>(r[j]) * static_cast<double>(w));

  if (!found) return 0.0f;
  const double voicing = static_cast<double>(r[lag]) / static_cast<double>(r[0]);
  if (voicing < 0.4 || std::isnan(voicing)) lag = 0;
  if (lag > n / 4) lag = 0;
  return static_cast<float>(lag);
}

Lpc* Lpc::create() {
  Lpc* lpc = new Lpc();
  lpc->setGlottalTable(glottalPulseTable, kGlottalPulseLength);
  return lpc;
}

Lpc::~Lpc() {
  delete[] autocorr;
  delete[] analysisHistory;
  delete[] synthesisHistory;
  delete[] synthesisLine;
  delete[] synthesisExcitation;
  delete[] synthesisCoefficients;
  delete[] glottalTable;
  delete toeplitz;
  delete inverseWork;
}

void Lpc::setGlottalTable(const float* values, int count) {
  delete[] glottalTable;
  glottalTable = nullptr;
  glottalLength = 0;
  if (values == nullptr || count <= 0) return;
  glottalTable = new float[count];
  std::memcpy(glottalTable, values, sizeof(float) * static_cast<std::size_t>(count));
  glottalLength = count;
}

void Lpc::reserve(int maxLength, int maxOrder) {
  delete[] autocorr;
  autocorr = new float[static_cast<std::size_t>(maxLength)];
  lengthCapacity_ = maxLength;
  frameLength = 0;
  delete toeplitz;
  delete inverseWork;
  delete[] analysisHistory;
  delete[] synthesisHistory;
  delete[] synthesisCoefficients;
  const auto m = static_cast<std::uint32_t>(maxOrder);
  toeplitz = new Matrix(m, m);
  inverseWork = new Matrix(m, m);
  analysisHistory = new float[static_cast<std::size_t>(maxOrder)];
  synthesisHistory = new float[static_cast<std::size_t>(maxOrder)]();
  synthesisCoefficients = new double[static_cast<std::size_t>(maxOrder)];
  orderCapacity_ = maxOrder;
  order = 0;
  pulseCounter = 0;
  delete[] synthesisLine;
  delete[] synthesisExcitation;
  synthesisLineSize = maxOrder + maxLength;
  synthesisLine = new double[static_cast<std::size_t>(synthesisLineSize)];
  synthesisExcitation = new double[static_cast<std::size_t>(synthesisLineSize)];
}

void Lpc::resetSynthesis() {
  if (synthesisHistory != nullptr)
    for (int i = 0; i < orderCapacity_; ++i) synthesisHistory[i] = 0.0f;
  pulseCounter = 0;
  noise.reset();
  order = 0;
  frameLength = 0;
}

void Lpc::prepare(int length, int newOrder) {
  if (length != frameLength) {
    if (length > lengthCapacity_) {
      delete[] autocorr;
      autocorr = new float[length];
      lengthCapacity_ = length;
    }
    frameLength = length;
  }
  if (newOrder != order) {
    const auto m = static_cast<std::uint32_t>(newOrder);
    if (newOrder <= orderCapacity_) {
      // In place: what fresh buffers of this order would hold.
      toeplitz->reshape(m, m);
      inverseWork->reshape(m, m);
      for (int i = 0; i < newOrder; ++i) synthesisHistory[i] = 0.0f;
    } else {
      delete toeplitz;
      delete inverseWork;
      delete[] analysisHistory;
      delete[] synthesisHistory;
      toeplitz = new Matrix(m, m);
      inverseWork = new Matrix(m, m);
      analysisHistory = new float[newOrder];
      synthesisHistory = new float[newOrder]();
      delete[] synthesisCoefficients;
      synthesisCoefficients = new double[newOrder];
      orderCapacity_ = newOrder;
    }
    order = newOrder;
    pulseCounter = 0;
  }
  if (synthesisLineSize < newOrder + length) {
    delete[] synthesisLine;
    delete[] synthesisExcitation;
    synthesisLineSize = newOrder + length;
    synthesisLine = new double[static_cast<std::size_t>(synthesisLineSize)];
    synthesisExcitation = new double[static_cast<std::size_t>(synthesisLineSize)];
  }
}

void Lpc::analyze(const float* samples, int length, float* coefficients, int newOrder, float& gain,
                  float& pitch, float* residue) {
  prepare(length, newOrder);

  pitch = autocorrelatePitch(samples, length, autocorr);
  const float* r = autocorr;

  for (int c = 0; c < newOrder; ++c) {
    float* row = toeplitz->data + static_cast<std::size_t>(c) * toeplitz->cols;
    for (int j = 0; j < newOrder; ++j) row[j] = r[c > j ? c - j : j - c];
  }
  toeplitz->invert(*inverseWork);

  for (int i = 0; i < newOrder; ++i) {
    const float* row = toeplitz->data + static_cast<std::size_t>(i) * toeplitz->cols;
    coefficients[i] = 0.0f;
    for (int j = 0; j < newOrder; ++j)
      coefficients[i] = static_cast<float>(static_cast<double>(coefficients[i]) +
                                           static_cast<double>(row[j]) * static_cast<double>(r[j + 1]));
  }

  gain = predictionError(samples, length, coefficients, newOrder, residue);
}

float Lpc::predictionError(const float* samples, int length, const float* coefficients, int M,
                           float* residue) {
  const float* x = samples;
  const int n = length;
  for (int m = 0; m < M; ++m) analysisHistory[m] = x[M - 1 - m];
  if (residue != nullptr)
    for (int t = 0; t < n; ++t) residue[t] = 0.0f;

  // The history at sample t holds x[t-1], x[t-2], ...: each prediction reads the frame
  // directly, so several samples' predictions (each summed over m in order) run together.
  constexpr int kBlock = 8;
  double s = 0.0;
  int t = M;
  for (; t + kBlock <= n; t += kBlock) {
    double p[kBlock] = {};
    for (int m = 0; m < M; ++m) {
      const double c = coefficients[m];
      const float* h = x + t - 1 - m;
      for (int b = 0; b < kBlock; ++b) p[b] += c * static_cast<double>(h[b]);
    }
    for (int b = 0; b < kBlock; ++b) {
      const double e = static_cast<double>(x[t + b]) - p[b];
      s += e * e;
      if (residue != nullptr) residue[t + b] = static_cast<float>(e);
    }
  }
  for (; t < n; ++t) {
    double p = 0.0;
    for (int m = 0; m < M; ++m) p += static_cast<double>(coefficients[m]) * static_cast<double>(x[t - 1 - m]);
    const double e = static_cast<double>(x[t]) - p;
    s += e * e;
    if (residue != nullptr) residue[t] = static_cast<float>(e);
  }
  // Leave the history as the sample-by-sample pass would: the last M samples, newest first.
  if (n > M)
    for (int m = 0; m < M; ++m) analysisHistory[m] = x[n - 1 - m];

  return static_cast<float>(std::sqrt(s) / static_cast<double>(n - M));
}

double Lpc::nextNoise(double g) {
  constexpr double kNoiseScale = 6.1037019e-05f;  // 2 / 32767 in single precision
  const double R = noise.next();
  return (R * kNoiseScale - 1.0) * g * 20.0;
}

double Lpc::nextPulse(int P, double g, float pitch, bool glottal) {
  constexpr double kPulseScale = 1.5259255e-05f;  // 0.5 / 32767 in single precision
  pulseCounter -= 1;
  const bool pulseStart = pulseCounter <= 0;
  if (pulseStart) pulseCounter = P;
  if (!glottal) return pulseStart ? g * static_cast<double>(pitch) : 0.0;
  const long long k = static_cast<long long>(P) - pulseCounter;
  if (k >= 0 && 4 * k < glottalLength)
    return g * static_cast<double>(glottalTable[4 * k]) * static_cast<double>(pitch) * kPulseScale;
  return 0.0;
}

void Lpc::synthesize(float* out, int length, const float* coefficients, int M, float gain, float pitch,
                     bool useGlottalTable) {
  const double g = gain;
  const bool unpitched = pitch == 0.0f || std::isnan(pitch);
  const bool glottal = useGlottalTable && glottalTable != nullptr && glottalLength > 0;
  float* h = synthesisHistory;
  // The filter runs over one line of doubles, the history first (oldest to newest), then
  // each new sample: the sample at t sees its m-th latest predecessor at line[M + t - 1 - m].
  // The same products in the same order as a shifted history would give, without moving
  // the history each sample. The floats convert to double exactly.
  const bool lined = M == order && M >= 0 && synthesisLine != nullptr &&
                     M + length <= synthesisLineSize;
  double* line = synthesisLine;
  double* cd = synthesisCoefficients;
  double latest = 0.0;  // line[M + t - 1], the output before sample t
  if (lined) {
    for (int m = 0; m < M; ++m) {
      line[M - 1 - m] = static_cast<double>(h[m]);
      cd[m] = static_cast<double>(coefficients[m]);
    }
    if (M > 0) latest = line[M - 1];

    // The excitation does not depend on the output: all of it first (the same values in
    // the same order as sample by sample), then the filter alone, whose loop then carries
    // nothing but its own sums from sample to sample.
    double* ex = synthesisExcitation;
    if (unpitched) {
      if (length > 0) pulseCounter = 0;
      for (int t = 0; t < length; ++t) ex[t] = nextNoise(g);
    } else {
      const int P = periodOf(pitch);
      for (int t = 0; t < length; ++t) ex[t] = nextPulse(P, g, pitch, glottal);
    }
    for (int t = 0; t < length; ++t) {
      // The noise frame starts and ends with a clean filter.
      if (unpitched && (t == 0 || t == length - 1)) {
        for (int m = 0; m < M; ++m) line[M + t - 1 - m] = 0.0;
        latest = 0.0;
      }
      // past[-m]: the m-th latest output; the latest is also kept in `latest`, so the
      // next sample need not wait for it to come back from memory.
      const double* past = line + M + t - 1;
      double y = ex[t];
      if (M > 0) y += cd[0] * latest;
      for (int m = 1; m < M; ++m) y += cd[m] * past[-m];
      const float yf = static_cast<float>(y);
      latest = static_cast<double>(yf);
      line[M + t] = latest;
      out[t] = yf;
    }
    for (int m = 0; m < M; ++m) h[m] = static_cast<float>(line[M + length - 1 - m]);
    return;
  }

  // An order the buffers were not prepared for: sample by sample over the shifted history.
  for (int t = 0; t < length; ++t) {
    double e = 0.0;
    if (unpitched) {
      pulseCounter = 0;
      e = nextNoise(g);
      // The noise frame starts and ends with a clean filter.
      if (t == 0 || t == length - 1)
        for (int m = 0; m < order; ++m) h[m] = 0.0f;
    } else {
      e = nextPulse(periodOf(pitch), g, pitch, glottal);
    }

    double y = e;
    for (int m = 0; m < M; ++m) y += static_cast<double>(coefficients[m]) * static_cast<double>(h[m]);
    const float yf = static_cast<float>(y);
    if (M > 0) {
      std::memmove(h + 1, h, sizeof(float) * static_cast<std::size_t>(M - 1));
      h[0] = yf;
    }
    out[t] = yf;
  }
}
