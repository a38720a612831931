#include "driver/nai/nai.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <unistd.h>

#include "base/numtext.h"
#include "base/savetarget.h"
#include "driver/host.h"

namespace drv::nai {

namespace {

const uint32_t kReferenceData[kReferences][kChannels] = {
#include "driver/nai/naireferences.inc"
};

const std::array<const char *, kEntries> kNames = {
    "OSI. Ba-140", "OSI. Cd-115", "OSI. Ce-141", "OSI. Ce-144", "OSI. I-132 ", "OSI. La-140",
    "OSI. Mo-99 ", "OSI. Nb-95 ", "OSI. Nd-147", "OSI. Pr-144", "OSI. Rh-106", "OSI. Ru-103",
    "OSI. Sb-125", "OSI. Te-132", "OSI.Xe-131m", "OSI. Xe-133", "OSI.Xe-133m", "OSI. Xe-135",
    "OSI. Zr-95 ", "Med. I-131 ", "Med. Tc-99m", "Med. Ga-67 ", "Med. I-123 ", "Med. I-125 ",
    "Med. In-111", "Med. Pd-103", "Med. Tl-201", "Ind.Ag-110m", "Ind. Am-241", "Ind. Ba-133",
    "Ind. Bi-207", "Ind. Cd-109", "Ind. Co-57 ", "Ind. Co-58 ", "Ind. Co-60 ", "Ind. Cs-134",
    "Ind. Cs-137", "Ind. Cr-51 ", "Ind. Eu-152", "Ind. Eu-155", "Ind. Fe-59 ", "Ind. Ir-192",
    "Ind. K-40  ", "Ind. Mn-54 ", "Ind. Na-22 ", "Ind. Ra-226", "Ind. Se-75 ", "Ind. Th-232",
    "Ind. U-238 ", "Ind. Zn-65 ", "Nuc. Pu-239", "Nuc. U-233 ", "Nuc. U-235 ", "Ind. Ac-228",
    "Ind.Ag-108m", "Annih. Rad.", "Ind. Be-7  ", "Ind. Bi-212", "Ind. Bi-214", "Ind. Ce-139",
    "Ind. Hf-181", "Ind. I-133 ", "Ind. I-134 ", "Ind. I-135 ", "Ind. Mn-56 ", "Ind. Pb-214",
    "Ind. Ru-106", "Ind. Sb-124", "Ind. Sb-127", "Ind. Tl-208", "Ind. Y-88  ", "Ind. U-238 ",
    "Ind. Np-237",
};

UserLibrary g_library;
char g_lines[kLines][kLineBytes];
LibsDialogHandler g_dialog;

void rebuildEnabled()
{
    g_library.enabled.clear();
    for (int k = 0; k < kEntries; ++k)
        if (g_library.flags[k] == 1)
            g_library.enabled.push_back(k);
}

void setDefaults()
{
    g_library.flags.fill(0);
    for (int k = 19; k <= 59; ++k)
        g_library.flags[k] = 1;
    rebuildEnabled();
}

struct Defaults {
    Defaults() { setDefaults(); }
} g_defaults;

std::string flagSection()
{
    char s[16];
    std::snprintf(s, sizeof s, "NUCLIDE%03d", 1);
    return s;
}

std::string flagName(int k)
{
    char s[8];
    std::snprintf(s, sizeof s, "N%02d", k);
    return s;
}

void setLine(int i, const char *text) { std::snprintf(g_lines[i], kLineBytes, "%s", text); }

// Preprocessing of a spectrum into kBins floats (single precision throughout:
// the result lines depend on it). Returns false when there are no bins.
bool prepareSpectrum(const uint32_t *counts, int channels, float *v, float *tmp, int filter,
                     bool halve, float rampBase = 0.98f)
{
    if (channels < kChannels)
        return false;
    const int L = kBins;
    // Bins of two channels (one channel when halving).
    for (int i = 0; i < L; ++i)
        v[i] = halve ? static_cast<float>(counts[i])
                     : static_cast<float>(counts[2 * i]) + static_cast<float>(counts[2 * i + 1]);
    float top = 0;
    for (int i = 0; i < L; ++i)
        top = std::max(top, v[i]);
    if (top > 0)
        for (int i = 0; i < L; ++i)
            v[i] /= top;
    float ramp = 1.0f;
    for (int i = 0; i < L; ++i) {
        v[i] = std::sqrt(std::max(v[i], 0.0f)) * (1.0f - ramp);
        ramp *= rampBase;
    }
    // Quadratic re-binning: output k holds the input between k^2/512 and
    // (k+1)^2/512, partly covered bins in proportion.
    for (int k = 0; k < L - 1; ++k) {
        float a = static_cast<float>(k) * static_cast<float>(k) * 0.001953125f;
        float b = static_cast<float>(k + 1) * static_cast<float>(k + 1) * 0.001953125f;
        float sum = 0;
        int ia = static_cast<int>(a);
        int ib = static_cast<int>(b);
        if (ia == ib) {
            sum = v[ia] * (b - a);
        } else {
            sum = v[ia] * (static_cast<float>(ia + 1) - a);
            for (int j = ia + 1; j < ib && j < L; ++j)
                sum += v[j];
            if (ib < L)
                sum += v[ib] * (b - static_cast<float>(ib));
        }
        tmp[k] = sum;
    }
    tmp[L - 1] = 0;
    // Moving sum of the four bins below.
    for (int i = 4; i < L; ++i)
        v[i] = tmp[i - 4] + tmp[i - 3] + tmp[i - 2] + tmp[i - 1];
    for (int i = 0; i < 4; ++i)
        v[i] = tmp[4];
    switch (filter) {
    case 1:
        for (int l = 0; l < L; ++l)
            v[l] = l < L - 6 ? v[l] - v[l + 5] : 0.0f;
        break;
    case 2:
        for (int l = 0; l < L; ++l)
            v[l] =
                l < L - 16 ? 2.0f * (v[l] - v[l + 8] + v[l + 16]) - (v[l + 4] + v[l + 12]) : 0.0f;
        break;
    case 3:
        for (int l = 0; l < L; ++l)
            v[l] = l < L - 21 ? std::max(0.0f, 2.0f * v[l + 10] - v[l] - v[l + 20]) : 0.0f;
        break;
    case 4:
        for (int l = 0; l < L; ++l)
            v[l] = l < L - 8 ? 2.0f * (v[l] - v[l + 4] + v[l + 8]) - (v[l + 2] + v[l + 6]) : 0.0f;
        for (int m = 0; m < L - 8; ++m)
            v[m] = v[m] - v[m + 8];
        break;
    default:
        break;
    }
    float big = std::fabs(v[0]);
    for (int i = 3; i < L; ++i)
        big = std::max(big, std::fabs(v[i]));
    if (big > 0)
        for (int i = 0; i < L; ++i) {
            v[i] /= big;
            if (std::fabs(v[i]) < 0.005f)
                v[i] = 0;
        }
    return true;
}

float compare(const float *s, const float *r, int metric)
{
    if (metric == 0) {
        float sum = 0;
        for (int i = 50; i < kBins; ++i)
            sum += (s[i] - 1.0f) * (r[i] - 1.0f);
        return sum;
    }
    if (metric == 1) {
        float sr = 0, ss = 0, rr = 0;
        for (int i = 50; i < kBins; ++i) {
            sr += s[i] * r[i];
            ss += s[i] * s[i];
            rr += r[i] * r[i];
        }
        float p = ss * rr;
        return p > 0 ? sr / std::sqrt(p) : 0.0f;
    }
    return 0;
}

struct Work {
    float sample[kBins];
    float reference[kBins];
    float scratch[kBins];
};

struct Candidate {
    int entry;
    float value; // score, later weight
};

void sortDescending(std::vector<Candidate> &c)
{
    for (size_t i = 1; i < c.size(); ++i) {
        Candidate t = c[i];
        size_t j = i;
        while (j > 0 && c[j - 1].value < t.value) {
            c[j] = c[j - 1];
            --j;
        }
        c[j] = t;
    }
}

// Weights of the candidates: the matrix of their references scored against
// each other, factored by Cholesky decomposition and solved for their scores.
void decompose(std::vector<Candidate> &c, const std::vector<float> &scoreOf, int metric, int filter,
               Work &w)
{
    const int n = static_cast<int>(c.size());
    std::vector<float> a(static_cast<size_t>(n) * n, 0.0f), p(n, 0.0f), b(n), x(n);
    auto A = [&](int i, int j) -> float & { return a[static_cast<size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i) {
        prepareSpectrum(reference(c[i].entry).data(), kChannels, w.sample, w.scratch, filter,
                        false);
        for (int j = i; j < n; ++j) {
            prepareSpectrum(reference(c[j].entry).data(), kChannels, w.reference, w.scratch, filter,
                            false);
            A(i, j) = compare(w.sample, w.reference, metric) * 100.0f;
        }
        b[i] = scoreOf[c[i].entry];
    }
    // Factor: L below the diagonal, its diagonal in p. A non-positive
    // diagonal leaves its factor as it was (0), and a zero factor gives zero
    // quotients instead of a division by zero.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            float sum = A(i, j);
            for (int k = i - 1; k >= 0; --k)
                sum -= A(i, k) * A(j, k);
            if (i == j) {
                if (sum > 0)
                    p[i] = std::sqrt(sum);
            } else {
                A(j, i) = p[i] != 0 ? sum / p[i] : 0.0f;
            }
        }
    for (int i = 0; i < n; ++i) {
        float sum = b[i];
        for (int k = i - 1; k >= 0; --k)
            sum -= A(i, k) * x[k];
        x[i] = p[i] != 0 ? sum / p[i] : 0.0f;
    }
    for (int i = n - 1; i >= 0; --i) {
        float sum = x[i];
        for (int k = i + 1; k < n; ++k)
            sum -= A(k, i) * x[k];
        x[i] = p[i] != 0 ? sum / p[i] : 0.0f;
    }
    for (int i = 0; i < n; ++i)
        c[i].value = x[i];
}

void modeTable(int mode, int &metric, int &filter, int &f)
{
    if (mode == 1) {
        metric = 1;
        filter = 2;
        f = 1;
    } else if (mode == 2) {
        metric = 1;
        filter = 2;
        f = 2;
    } else if (mode == 3) {
        metric = 0;
        filter = 2;
        f = 3;
    } else if (mode == 4) {
        metric = 0;
        filter = 4;
        f = 4;
    } else if (mode >= 5 && mode <= 8) {
        metric = 1;
        filter = 0;
        f = mode - 4;
    } else if (mode >= 9 && mode <= 12) {
        metric = 1;
        filter = 3;
        f = mode - 8;
    } else if (mode >= 13 && mode <= 16) {
        metric = 1;
        filter = 4;
        f = mode - 12;
    } else if (mode >= 17 && mode <= 20) {
        metric = 1;
        filter = 2;
        f = mode - 16;
    } else if (mode >= 21 && mode <= 24) {
        metric = 0;
        filter = 3;
        f = mode - 20;
    } else if (mode >= 25 && mode <= 28) {
        metric = 0;
        filter = 2;
        f = mode - 24;
    } else {
        metric = mode;
        filter = 1;
        f = mode;
    }
}

void copyReference(std::span<uint32_t> counts, int entry)
{
    auto ref = reference(entry);
    std::copy(ref.begin(), ref.end(), counts.begin());
}

} // namespace

const std::array<const char *, kEntries> &entryNames() { return kNames; }

std::span<const uint32_t, kChannels> reference(int k)
{
    return std::span<const uint32_t, kChannels>(kReferenceData[std::clamp(k, 0, kReferences - 1)],
                                                kChannels);
}

UserLibrary &userLibrary() { return g_library; }

void resetUserLibrary() { setDefaults(); }

int loadUserLibrary()
{
    if (host::readDword("Nuclides", "present").value_or(0) == 1) {
        std::string section = flagSection();
        for (int k = 0; k < kFlags; ++k)
            if (auto v = host::readDword(section, flagName(k)))
                g_library.flags[k] = static_cast<int32_t>(*v);
    }
    rebuildEnabled();
    return 1;
}

void saveUserLibrary()
{
    std::string section = flagSection();
    for (int k = 0; k < kFlags; ++k)
        host::writeDword(section, flagName(k), static_cast<uint32_t>(g_library.flags[k]));
    host::writeDword("Nuclides", "present", 1);
    rebuildEnabled();
}

char *resultLine(int index) { return index >= 0 && index < kLines ? g_lines[index] : nullptr; }

std::vector<std::string> resultLines(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < std::min(count, kLines); ++i)
        out.emplace_back(g_lines[i]);
    return out;
}

int identifyNuclides(std::span<uint32_t> counts, int mode, bool halve)
{
    int metric = 0, filter = 0, f = 0;
    modeTable(mode, metric, filter, f);
    for (int i = 0; i < kLines; ++i)
        setLine(i, "Low Activity!");
    std::unique_ptr<Work> w(new (std::nothrow) Work);
    if (!w)
        return 0;
    if (!prepareSpectrum(counts.data(), static_cast<int>(counts.size()), w->sample, w->scratch,
                         filter, halve))
        return -2;

    std::vector<float> scoreOf(kEntries, 0.0f);
    std::vector<Candidate> cand;
    for (int entry : g_library.enabled) {
        prepareSpectrum(reference(entry).data(), kChannels, w->reference, w->scratch, filter,
                        false);
        scoreOf[entry] = compare(w->sample, w->reference, metric) * 100.0f;
        cand.push_back({entry, scoreOf[entry]});
    }
    sortDescending(cand);
    if (cand.size() > 10)
        cand.resize(10);
    size_t k1 = 0;
    while (k1 < cand.size() && cand[k1].value > 0.03f)
        ++k1;
    k1 = std::min(std::max<size_t>(k1, 1), cand.size());
    cand.resize(k1);
    if (!cand.empty()) {
        decompose(cand, scoreOf, metric, filter, *w);
        sortDescending(cand);
        size_t k2 = 0;
        while (k2 < cand.size() && cand[k2].value > 0.06f)
            ++k2;
        cand.resize(std::max<size_t>(k2, 1));
        decompose(cand, scoreOf, metric, filter, *w);
        bool americium = false;
        for (const Candidate &c : cand)
            if (std::strcmp(kNames[c.entry], "Ind. Am-241") == 0 && c.value > 0.4f)
                americium = true;
        if (americium)
            for (Candidate &c : cand)
                if (std::strcmp(kNames[c.entry], "Nuc. Pu-239") == 0 && c.value < 0.2f)
                    c.value *= 4.0f;
        sortDescending(cand);
    }
    setLine(0, "Not in Libary!");
    for (Candidate &c : cand)
        c.value = std::sqrt(std::max(c.value, 0.0f));
    int lines = 1;
    const float first = 1.9f * 0.2f;
    if (!cand.empty() && cand[0].value >= first) {
        for (int v = 1; v <= static_cast<int>(cand.size()) && v <= kLines && v <= f; ++v) {
            const Candidate &c = cand[v - 1];
            if (!(c.value > 0.2f))
                break;
            char text[kLineBytes];
            if (c.value <= 0.4f)
                base::cSnprintf(text, sizeof text, "(%2.2f) XTrovenik: -  %s", 100.0 * c.value,
                                kNames[c.entry]);
            else
                base::cSnprintf(text, sizeof text, "(%2.2f) XTrovenik: %2.2f %s", 100.0 * c.value,
                                10.0 * c.value, kNames[c.entry]);
            setLine(v - 1, text);
            lines = v;
        }
    }
    return lines;
}

int runIdentification(std::span<uint32_t> counts, uint8_t specKind, int row, int mode,
                      const std::string &resultDir, std::string *message)
{
    if (counts.size() > static_cast<size_t>(kChannels))
        counts = counts.first(kChannels);
    loadUserLibrary();
    std::string dir = resultDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    std::string path = dir + "CONFIG/RESULT.TXT";
    // Only a regular file the user may write (a FIFO in its place would hold
    // the caller): else the result cannot be written, as a file that cannot
    // be made.
    std::string why;
    const int fd = base::openSaveTarget(path, false, why);
    std::unique_ptr<FILE, int (*)(FILE *)> file(fd >= 0 ? ::fdopen(fd, "wb") : nullptr,
                                                &std::fclose);
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return 777;
    }
    const bool halve = specKind == 1;
    const auto &enabled = g_library.enabled;
    if (row == 999) {
        if (counts.size() < static_cast<size_t>(kChannels))
            return -2;
        for (size_t i = 0; i < enabled.size(); ++i) {
            copyReference(counts, enabled[i]);
            int n = identifyNuclides(counts, mode, halve);
            std::fprintf(file.get(), "%d: \n", static_cast<int>(i));
            for (int l = 0; l < n; ++l)
                std::fprintf(file.get(), "%s\n", g_lines[l]);
        }
        return static_cast<int>(enabled.size());
    }
    if (row != 0) {
        // Callers keep row within the enabled list; others identify the
        // spectrum unchanged.
        if (row >= 1 && row <= static_cast<int>(enabled.size()) &&
            counts.size() >= static_cast<size_t>(kChannels))
            copyReference(counts, enabled[row - 1]);
    }
    int n = identifyNuclides(counts, mode, halve);
    for (int l = 0; l < n; ++l) {
        std::fprintf(file.get(), "%s\n", g_lines[l]);
        if (message) {
            *message += g_lines[l];
            *message += "\n";
        }
    }
    return n;
}

double spectralFigure(std::span<const uint32_t> counts)
{
    std::unique_ptr<Work> w(new (std::nothrow) Work);
    if (!w)
        return -1;
    const int length = static_cast<int>(counts.size());
    const int per = length / kBins;
    float *v = w->sample;
    float *tmp = w->scratch;
    float ramp = 1.0f;
    for (int i = 0; i < kBins; ++i) {
        float sum = 0;
        for (int j = 0; j < per; ++j)
            sum += static_cast<float>(counts[static_cast<size_t>(i) * per + j]);
        float r = 1.0f - ramp;
        v[i] = sum * static_cast<float>(i + 20) * r * r * r;
        ramp *= 0.92f;
    }
    float total = 0;
    for (int i = 3; i < kBins; ++i)
        total += std::fabs(v[i]);
    if (total > 0)
        for (int i = 0; i < kBins; ++i)
            v[i] *= 100.0f / total;
    auto rebinAndSum = [&]() {
        for (int k = 0; k < kBins - 1; ++k) {
            float a = static_cast<float>(k) * static_cast<float>(k) * 0.001953125f;
            float b = static_cast<float>(k + 1) * static_cast<float>(k + 1) * 0.001953125f;
            int ia = static_cast<int>(a), ib = static_cast<int>(b);
            float sum;
            if (ia == ib) {
                sum = v[ia] * (b - a);
            } else {
                sum = v[ia] * (static_cast<float>(ia + 1) - a);
                for (int j = ia + 1; j < ib && j < kBins; ++j)
                    sum += v[j];
                if (ib < kBins)
                    sum += v[ib] * (b - static_cast<float>(ib));
            }
            tmp[k] = sum;
        }
        tmp[kBins - 1] = 0;
    };
    auto movingSum = [&](const float *src) {
        float first = src[4];
        std::vector<float> copy(src, src + kBins);
        for (int i = 4; i < kBins; ++i)
            v[i] = copy[i - 4] + copy[i - 3] + copy[i - 2] + copy[i - 1];
        for (int i = 0; i < 4; ++i)
            v[i] = first;
    };
    rebinAndSum();
    movingSum(tmp);
    for (int l = 0; l < kBins; ++l)
        v[l] = l < kBins - 6 ? v[l] - v[l + 5] : 0.0f;
    movingSum(v);
    float b = 0;
    for (int i = 50; i < kBins; ++i)
        b += v[i] * v[i];
    double c = 0;
    for (uint32_t x : counts)
        c += x;
    c = std::max(c, 10.0);
    // A spectrum with nothing in the compared bins has no figure.
    if (!(b > 0))
        return 0;
    return std::sqrt(1.2e8 / (static_cast<double>(b) * c));
}

LibsDialog buildLibsDialog(int resource)
{
    loadUserLibrary();
    LibsDialog d;
    d.resource = resource;
    static const int kStarts[][3] = {
        {4036, 0, 19}, {4057, 20, 35}, {4074, 36, 46}, {4086, 47, 62}, {4102, 63, 99}};
    d.boxes.resize(kFlags);
    for (const auto &s : kStarts)
        for (int k = s[1]; k <= s[2]; ++k)
            d.boxes[k].id = s[0] + (k - s[1]);
    const int visible = resource == 4008 ? 56 : kEntries;
    for (int k = 0; k < kFlags; ++k) {
        CheckBox &b = d.boxes[k];
        if (k < kEntries) {
            std::string name = kNames[k];
            size_t dot = name.find('.');
            name = name.substr(dot + 1);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            b.text = name;
            b.visible = k < visible;
        } else if (k == 73) {
            b.text = "Bgcal";
            b.visible = resource == 4008;
        } else {
            b.text = "Check" + std::to_string(k + 1);
        }
        b.checked = g_library.flags[k] != 0;
    }
    static const std::pair<int, const char *> kLabels[] = {{27, "Ag-110"},
                                                           {48, "U-nat (U-238)"},
                                                           {52, "HEU (U-235)"},
                                                           {55, "511keV"},
                                                           {71, "DU (U-238)"}};
    for (const auto &[k, text] : kLabels)
        d.boxes[k].text = text;
    return d;
}

void installLibsDialog(LibsDialogHandler handler) { g_dialog = std::move(handler); }

namespace {

// The dialog through the host's list of check boxes: its visible boxes, in
// their order.
int hostLibsDialog(LibsDialog &d)
{
    std::vector<std::pair<std::string, bool>> items;
    std::vector<CheckBox *> shown;
    for (CheckBox &b : d.boxes)
        if (b.visible) {
            items.emplace_back(b.text, b.checked);
            shown.push_back(&b);
        }
    const std::optional<std::vector<bool>> ticks = host::checkList(d.caption, items, "Abbrechen");
    if (!ticks || ticks->size() != shown.size())
        return 2;
    for (size_t i = 0; i < shown.size(); ++i)
        shown[i]->checked = (*ticks)[i];
    return 1;
}

} // namespace

int showUserLibrary()
{
    LibsDialog d = buildLibsDialog(4007);
    int answer = g_dialog ? g_dialog(d) : hostLibsDialog(d);
    if (answer == 1)
        for (int k = 0; k < kFlags; ++k)
            g_library.flags[k] = d.boxes[k].checked ? 1 : 0;
    saveUserLibrary();
    return answer;
}

} // namespace drv::nai
