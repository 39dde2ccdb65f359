/*
 * Builds a unified diff of two texts in three stages: SplitLines cuts them into lines, Edits turns
 * the two lists into one sequence of kept, removed and added lines, and UnifiedDiff groups that
 * sequence into hunks with context. Equal texts give an empty result unless just one of the files
 * exists, in which case the two header lines still appear. Output past the cap is dropped at a
 * line end and flagged as cut.
 */
#include "host/UnifiedDiff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nmoshost {

namespace {

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The marker becomes part of the line, so a last line "b" without a newline differs
            // from "b" with one and shows up as a removal and an addition.
            lines.push_back(text.substr(start) + "\n\\ No newline at end of file");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The values are the prefix characters of a diff line; UnifiedDiff writes them out directly.
enum class Op : char { Keep = ' ', Remove = '-', Add = '+' };

// The index an operation does not use is filled with 0 and must not be read as a position.
struct Edit {
    Op op;
    std::size_t a; // line index in before (Keep, Remove)
    std::size_t b; // line index in after (Keep, Add)
};

// Longest common subsequence on the part between the common head and tail;
// above kMaxCells the middle counts as replaced whole (configuration files
// are far smaller).
std::vector<Edit> Edits(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // 16777216 cells of four bytes, 64 MiB at most: 4095 differing lines on each side still fit
    // exactly.
    constexpr std::size_t kMaxCells = 16u << 20;
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    // Subtracting head keeps the tail from claiming a line twice: for x, x against x, head is 1
    // and tail stays 0.
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;

    std::vector<Edit> edits;
    for (std::size_t i = 0; i < head; ++i)
        edits.push_back({Op::Keep, i, i});
    if ((n + 1) * (m + 1) > kMaxCells) {
        for (std::size_t i = 0; i < n; ++i)
            edits.push_back({Op::Remove, head + i, 0});
        for (std::size_t j = 0; j < m; ++j)
            edits.push_back({Op::Add, 0, head + j});
    } else {
        // lcs[i][j]: common length of a[head+i..] and b[head+j..].
        std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
        // Filled from the end, since a cell needs its neighbours below and to the right; the extra
        // row and column stay 0.
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        // Example: x, y against y, z. The cell after dropping x holds 1, the one after skipping y
        // holds 0, so x is removed, y kept, z added.
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                edits.push_back({Op::Keep, head + i++, head + j++});
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                // Removals before additions, as diff writes them.
                edits.push_back({Op::Remove, head + i++, 0});
            } else {
                edits.push_back({Op::Add, 0, head + j++});
            }
        }
    }
    for (std::size_t k = 0; k < tail; ++k)
        edits.push_back({Op::Keep, a.size() - tail + k, b.size() - tail + k});
    return edits;
}

std::string Range(std::size_t start, std::size_t count)
{
    // diff -u numbers an empty range after the line before it.
    const std::size_t first = count == 0 ? start : start + 1;
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

} // namespace

DiffText UnifiedDiff(const std::string& before, const std::string& after, const std::string& name,
                     std::size_t cap, bool beforeExists, bool afterExists, std::size_t context)
{
    DiffText result;
    if (before == after && beforeExists == afterExists)
        return result;
    const std::vector<std::string> a = SplitLines(before), b = SplitLines(after);
    const std::vector<Edit> edits = Edits(a, b);

    std::string text = std::string("--- ") + (beforeExists ? "a/" + name : "/dev/null") + "\n+++ " +
                       (afterExists ? "b/" + name : "/dev/null") + "\n";
    std::size_t k = 0;
    while (k < edits.size()) {
        while (k < edits.size() && edits[k].op == Op::Keep)
            ++k;
        if (k == edits.size())
            break;
        // A hunk: context before, then changes joined while their gap
        // is at most twice the context.
        const std::size_t start = k > context ? k - context : 0;
        std::size_t end = k;
        // With a context of 3, a gap of 6 kept lines joins two changes, while a gap of 7 ends the
        // hunk after 3 of them.
        while (end < edits.size()) {
            if (edits[end].op != Op::Keep) {
                ++end;
                continue;
            }
            std::size_t run = end;
            while (run < edits.size() && edits[run].op == Op::Keep)
                ++run;
            if (run == edits.size() || run - end > 2 * context) {
                end = std::min(run, end + context);
                break;
            }
            end = run;
        }
        std::size_t aStart = 0, bStart = 0, aCount = 0, bCount = 0;
        bool aSet = false, bSet = false;
        std::string body;
        for (std::size_t e = start; e < end; ++e) {
            const Edit& edit = edits[e];
            if (edit.op != Op::Add) {
                if (!aSet)
                    aStart = edit.a, aSet = true;
                ++aCount;
            }
            if (edit.op != Op::Remove) {
                if (!bSet)
                    bStart = edit.b, bSet = true;
                ++bCount;
            }
            // The line that crosses the cap is still added, which makes the text too long and so
            // sets cut below. Later lines only count towards the header.
            if (text.size() + body.size() <= cap)
                body += static_cast<char>(edit.op) + (edit.op == Op::Add ? b[edit.b] : a[edit.a]) + "\n";
        }
        // An empty side starts after the lines of the other side's position.
        if (!aSet)
            aStart = start < edits.size() && start > 0 ? edits[start - 1].a + 1 : 0;
        // Example: with a context of 0, removing the third line leaves the kept line before it at
        // b 1, so bStart is 2 and the range reads "2,0".
        if (!bSet)
            bStart = start < edits.size() && start > 0 ? edits[start - 1].b + 1 : 0;
        text += "@@ -" + Range(aStart, aCount) + " +" + Range(bStart, bCount) + " @@\n" + body;
        k = end;
        // What lies past the cap is never shown.
        if (text.size() > cap)
            break;
    }
    if (text.size() > cap) {
        const std::size_t lineEnd = text.rfind('\n', cap);
        text.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
        result.cut = true;
    }
    result.text = text;
    return result;
}

} // namespace nmoshost
