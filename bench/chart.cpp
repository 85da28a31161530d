// Draws the cycle-time chart as a PNG without any imaging library: cycle
// time (ms) against item count, both on log scales, one line per series,
// written with stored (uncompressed) deflate blocks.
//
//   bench_chart OUT.png "SERIES A" x1 y1 x2 y2 ... [-- "SERIES B" x1 y1 ...]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
// The canvas is 720 by 460 pixels. The plot area spans x 80..670 and y 40..390, which leaves room
// for the tick labels on the left and below and for the heading above.
const int width = 720;
const int height = 460;
const int plotLeft = 80, plotRight = 670, plotTop = 40, plotBottom = 390;
const int scale = 2;  // pixels per font dot

struct Rgb {
    std::uint8_t r, g, b;
};
const Rgb black{0, 0, 0}, grey{210, 210, 210};
// Series colours are picked by series index modulo 4, so a fifth series reuses the first colour.
const Rgb palette[] = {{200, 40, 40}, {40, 90, 200}, {30, 150, 60}, {150, 60, 170}};

struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points;
};

// The whole image is one row-major array of width*height pixels, white at the start. Every drawing
// call writes into it, and writePng serializes it.
std::vector<Rgb> canvas(static_cast<size_t>(width * height), Rgb{255, 255, 255});

void dot(int x, int y, Rgb color)
{
    // Points outside the canvas are dropped, so callers can draw markers and labels near the edge
    // without bounds checks.
    if (x >= 0 && x < width && y >= 0 && y < height)
        canvas[static_cast<size_t>(y * width + x)] = color;
}

void segment(int x0, int y0, int x1, int y1, Rgb color, int thickness = 1)
{
    // Sampling along the longer axis keeps neighbouring samples at most one pixel apart. For
    // example, (0,0) to (10,3) gives 11 steps, and integer division places each sample.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int s = 0; s <= steps; ++s) {
        const int x = x0 + (x1 - x0) * s / steps;
        const int y = y0 + (y1 - y0) * s / steps;
        // Stamps a thickness-by-thickness square at each sample. For thickness 2 the offsets are
        // -1 and 0, so the square sits one pixel off centre.
        for (int d = 0; d < thickness * thickness; ++d)
            dot(x + d % thickness - thickness / 2, y + d / thickness - thickness / 2, color);
    }
}

// 3x5 glyphs, 15 cells row by row.
const std::map<char, const char*>& font()
{
    // Built once, on the first call. Each glyph is 3 cells wide and 5 high, and '#' marks a lit
    // cell.
    static const std::map<char, const char*> glyphs = {
        {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"}, {'2', "###..#####..###"}, {'3', "###..####..####"},
        {'4', "#.##.####..#..#"}, {'5', "####..###..####"}, {'6', "####..####.####"}, {'7', "###..#..#..#..#"},
        {'8', "####.#####.####"}, {'9', "####.####..####"}, {'.', ".............#."}, {'-', "......###......"},
        {'/', "..#..#.#..#.#.."}, {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."}, {' ', "..............."},
        {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', "####..#..#..###"}, {'D', "##.#.##.##.###."},
        {'E', "####..####..###"}, {'F', "####..###..#..."}, {'G', "####..#.##.####"}, {'H', "#.##.#####.##.#"},
        {'I', "###.#..#..#.###"}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"}, {'M', "#.#####.##.##.#"},
        {'N', "##.#.##.##.##.#"}, {'O', "####.##.##.####"}, {'P', "####.#####..#.."}, {'R', "####.###.#.##.#"},
        {'S', "####..###..####"}, {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"}, {'W', "#.##.##.#####.#"},
        {'X', "#.##.#.#.#.##.#"}, {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}};
    return glyphs;
}

void text(int x, int y, const std::string& s, Rgb color)
{
    for (char c : s) {
        // Characters are upper-cased because the font holds capitals only. A character missing
        // from the font yields no cells, so it renders blank but still takes its advance.
        const auto found = font().find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        const std::string cells = found != font().end() ? found->second : "";
        for (size_t i = 0; i < cells.size() && i < 15; ++i) {
            if (cells[i] != '#')
                continue;
            // Cell i lies in column i%3 and row i/3, and each cell is drawn as a scale-by-scale
            // block, so a glyph covers 6 by 10 pixels.
            const int cx = x + static_cast<int>(i % 3) * scale, cy = y + static_cast<int>(i / 3) * scale;
            for (int d = 0; d < scale * scale; ++d)
                dot(cx + d % scale, cy + d / scale, color);
        }
        // The advance is four font dots, three of glyph and one of gap: 8 pixels per character,
        // the same figure textWidth uses.
        x += 4 * scale;
    }
}

int textWidth(const std::string& s)
{
    return static_cast<int>(s.size()) * 4 * scale;
}

std::string number(double value)
{
    char buffer[32];
    // Values of 1 or more, and zero, print without decimals (1000 gives "1000"). Fractions use %g,
    // so 0.1 gives "0.1" rather than "0".
    std::snprintf(buffer, sizeof buffer, value >= 1 || value == 0 ? "%.0f" : "%g", value);
    return buffer;
}

// --- PNG ---
std::uint32_t crc(const std::string& bytes)
{
    // This is the CRC-32 that PNG uses, computed bit by bit with the register inverted at start
    // and end. The mask (0u - (c & 1u)) is all ones when the low bit is set, so no branch is
    // needed.
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

void bigEndian(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts only the data. The CRC covers the four type bytes plus the data, but not
    // the length.
    bigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    bigEndian(png, crc(typed));
}

std::string zlibStored(const std::string& raw)
{
    // A two-byte zlib stream header, followed by stored deflate blocks and then an Adler-32
    // trailer.
    std::string out("\x78\x01", 2);
    // Adler-32 of the uncompressed bytes: a sums the bytes and b sums the running a values, both
    // modulo 65521. The trailer packs them as b<<16 | a.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes. The at == 0 test still emits one empty final block
    // when raw is empty. The chart's 460 rows of 1 + 720*3 bytes come to 994060 bytes, which takes
    // 16 blocks.
    for (size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // The first block byte is 1 for the final block and 0 for any earlier one; the block-type
        // bits are zero for stored blocks.
        out.push_back(at + n >= raw.size() ? 1 : 0);
        // LEN and then its ones' complement NLEN, both little-endian as deflate requires, unlike
        // the big-endian PNG fields.
        out.push_back(static_cast<char>(n & 0xff));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xff));
        out.push_back(static_cast<char>((~n >> 8) & 0xff));
        out.append(raw, at, n);
    }
    bigEndian(out, (b << 16) | a);
    return out;
}

bool writePng(const std::string& file)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 starts each scanline, so the pixel bytes follow unfiltered.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const Rgb& p = canvas[static_cast<size_t>(y * width + x)];
            raw.push_back(static_cast<char>(p.r));
            raw.push_back(static_cast<char>(p.g));
            raw.push_back(static_cast<char>(p.b));
        }
    }
    std::string header;
    bigEndian(header, width);
    bigEndian(header, height);
    // Bit depth 8 and colour type 2 (RGB), then the default compression and filter methods and no
    // interlace.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", "");
    std::ofstream out(file, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

// --- chart ---
struct LogAxis {
    double low, high;
    int from, to;
    // Maps a value to a pixel linearly in log10 between low and high. For example, with low 10,
    // high 10000, from 80 and to 670, the value 100 gives 80 + (2-1)/(4-1)*590 = 276. Values must
    // be positive.
    int at(double v) const
    {
        return from + static_cast<int>((std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low)) *
                                       (to - from));
    }
};

LogAxis axisFor(double minimum, double maximum, int from, int to)
{
    // Widens the range outward to whole decades, so every point lies inside. For example, minimum
    // 37 and maximum 4200 give an axis from 10 to 10000.
    return {std::pow(10, std::floor(std::log10(minimum))), std::pow(10, std::ceil(std::log10(maximum))), from, to};
}

void drawAxes(const LogAxis& x, const LogAxis& y)
{
    // The 1.001 factor absorbs the rounding of repeated multiplication by 10, so the top decade
    // still gets its grid line and label.
    for (double v = x.low; v <= x.high * 1.001; v *= 10) {
        segment(x.at(v), plotTop, x.at(v), plotBottom, grey);
        text(x.at(v) - textWidth(number(v)) / 2, plotBottom + 8, number(v), black);
    }
    for (double v = y.low; v <= y.high * 1.001; v *= 10) {
        segment(plotLeft, y.at(v), plotRight, y.at(v), grey);
        // Labels are right-aligned 8 pixels left of the plot and raised 5 pixels, half a glyph's
        // height, so they centre on the grid line.
        text(plotLeft - 8 - textWidth(number(v)), y.at(v) - 5, number(v), black);
    }
    segment(plotLeft, plotBottom, plotRight, plotBottom, black);
    segment(plotLeft, plotTop, plotLeft, plotBottom, black);
    text((plotLeft + plotRight) / 2 - textWidth("ITEMS (NODES)") / 2, plotBottom + 30, "ITEMS (NODES)", black);
    text(plotLeft, 12, "CYCLE TIME (MS) - WRITE PLUS READ CYCLE", black);
}

void drawSeries(const std::vector<Series>& all, const LogAxis& x, const LogAxis& y)
{
    for (size_t s = 0; s < all.size(); ++s) {
        const Rgb color = palette[s % 4];
        const auto& points = all[s].points;
        for (size_t i = 0; i < points.size(); ++i) {
            const int px = x.at(points[i].first), py = y.at(points[i].second);
            // Each point gets a 7 by 7 X marker. Points are joined in the order given on the
            // command line, not sorted by x.
            segment(px - 3, py - 3, px + 3, py + 3, color, 2);
            segment(px - 3, py + 3, px + 3, py - 3, color, 2);
            if (i > 0)
                segment(x.at(points[i - 1].first), y.at(points[i - 1].second), px, py, color, 2);
        }
        // Legend entries stack from the plot's top-left corner, 18 pixels apart, in argument
        // order.
        const int legendY = plotTop + 10 + static_cast<int>(s) * 18;
        segment(plotLeft + 15, legendY + 4, plotLeft + 40, legendY + 4, color, 3);
        text(plotLeft + 48, legendY, all[s].name, black);
    }
}
}  // namespace

int main(int argc, char* argv[])
{
    // Parsing starts with one unnamed series, and each "--" opens another. The first argument of a
    // series becomes its name, later ones are read as x,y pairs, and a trailing unpaired value is
    // dropped.
    std::vector<Series> all(1);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            all.emplace_back();
        } else if (all.back().name.empty()) {
            all.back().name = arg;
        } else if (i + 1 < argc) {
            all.back().points.emplace_back(std::atof(argv[i]), std::atof(argv[i + 1]));
            ++i;
        }
    }
    // With no points at all, xMax stays 0 and the check below prints the usage.
    double xMin = 1e300, xMax = 0, yMin = 1e300, yMax = 0;
    for (const Series& s : all)
        for (const auto& p : s.points) {
            xMin = std::min(xMin, p.first), xMax = std::max(xMax, p.first);
            yMin = std::min(yMin, p.second), yMax = std::max(yMax, p.second);
        }
    // The log axes need a positive largest x and positive y values; otherwise the usage is printed
    // and the program exits with status 2.
    if (argc < 3 || xMax <= 0 || yMin <= 0) {
        std::fprintf(stderr, "usage: bench_chart OUT.png \"SERIES\" x1 y1 ... [-- \"SERIES\" x1 y1 ...]\n");
        return 2;
    }
    const LogAxis x = axisFor(xMin, xMax, plotLeft, plotRight);
    // The y axis runs from plotBottom up to plotTop, so larger cycle times are drawn higher.
    const LogAxis y = axisFor(yMin, yMax, plotBottom, plotTop);
    drawAxes(x, y);
    drawSeries(all, x, y);
    return writePng(argv[1]) ? 0 : 1;
}
