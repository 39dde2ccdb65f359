// nmos-host, watch: the configuration files a step changed, and their diffs.

#include "host/watch/UnifiedDiff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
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
            lines.push_back(text.substr(start) + "\n\\ No newline at end of file");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

enum class Op : char { Keep = ' ', Remove = '-', Add = '+' };

struct Edit {
    Op op;
    std::size_t a; // line index in before (Keep, Remove)
    std::size_t b; // line index in after (Keep, Add)
};

using Lines = std::vector<std::string>;

// The edits turning a[alo, ahi) into b[blo, bhi), appended in order. The
// common head and tail are kept; a small middle gets an exact longest
// common subsequence. A middle too large for that table (a big listing
// changed in places far apart) is split at the lines that occur once in
// each side, in the longest order both agree on (patience diff), and each
// gap is diffed the same way; a gap without such a line counts as replaced.
// budget: lines and cells the whole diff may still look at. Gaps split one
// anchor at a time would otherwise make a large rewritten file quadratic;
// once it is spent, what is left counts as replaced (still a correct diff).
void Diff(const Lines& a, std::size_t alo, std::size_t ahi, const Lines& b, std::size_t blo, std::size_t bhi,
          std::vector<Edit>& edits, std::size_t& budget)
{
    constexpr std::size_t kMaxCells = 4u << 20;
    while (alo < ahi && blo < bhi && a[alo] == b[blo])
        edits.push_back({Op::Keep, alo++, blo++});
    std::size_t tail = 0;
    while (alo < ahi - tail && blo < bhi - tail && a[ahi - 1 - tail] == b[bhi - 1 - tail])
        ++tail;
    const std::size_t n = ahi - tail - alo, m = bhi - tail - blo;
    const std::size_t cells = (n + 1) * (m + 1);
    const std::size_t cost = cells <= kMaxCells ? cells : n + m;

    const bool affordable = cost <= budget;
    if (affordable)
        budget -= cost;

    if (!affordable) {
        for (std::size_t i = alo; i < alo + n; ++i)
            edits.push_back({Op::Remove, i, 0});
        for (std::size_t j = blo; j < blo + m; ++j)
            edits.push_back({Op::Add, 0, j});
    } else if (cells <= kMaxCells) {
        // lcs[i][j]: common length of a[alo+i..] and b[blo+j..].
        std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[alo + i] == b[blo + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[alo + i] == b[blo + j]) {
                edits.push_back({Op::Keep, alo + i++, blo + j++});
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                // Removals before additions, as diff writes them.
                edits.push_back({Op::Remove, alo + i++, 0});
            } else {
                edits.push_back({Op::Add, 0, blo + j++});
            }
        }
    } else {
        // Lines occurring once in each side: count, then pair by a's order.
        std::unordered_map<std::string_view, std::pair<int, int>> counts; // a count, b count
        std::unordered_map<std::string_view, std::size_t> inB;
        for (std::size_t i = alo; i < alo + n; ++i)
            ++counts[a[i]].first;
        for (std::size_t j = blo; j < blo + m; ++j) {
            ++counts[b[j]].second;
            inB[b[j]] = j;
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t i = alo; i < alo + n; ++i) {
            const auto& count = counts[a[i]];
            if (count.first == 1 && count.second == 1)
                pairs.emplace_back(i, inB[a[i]]);
        }
        // Longest run of pairs increasing in b (patience sorting).
        std::vector<std::size_t> piles, back(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto pile = std::lower_bound(piles.begin(), piles.end(), pairs[k].second,
                                               [&](std::size_t top, std::size_t j) { return pairs[top].second < j; });
            back[k] = pile == piles.begin() ? SIZE_MAX : *(pile - 1);
            if (pile == piles.end())
                piles.push_back(k);
            else
                *pile = k;
        }
        std::vector<std::pair<std::size_t, std::size_t>> anchors;
        for (std::size_t k = piles.empty() ? SIZE_MAX : piles.back(); k != SIZE_MAX; k = back[k])
            anchors.push_back(pairs[k]);
        std::reverse(anchors.begin(), anchors.end());
        if (anchors.empty()) {
            for (std::size_t i = alo; i < alo + n; ++i)
                edits.push_back({Op::Remove, i, 0});
            for (std::size_t j = blo; j < blo + m; ++j)
                edits.push_back({Op::Add, 0, j});
        } else {
            std::size_t i = alo, j = blo;
            for (const auto& anchor : anchors) {
                Diff(a, i, anchor.first, b, j, anchor.second, edits, budget);
                edits.push_back({Op::Keep, anchor.first, anchor.second});
                i = anchor.first + 1;
                j = anchor.second + 1;
            }
            Diff(a, i, alo + n, b, j, blo + m, edits, budget);
        }
    }
    for (std::size_t k = tail; k > 0; --k)
        edits.push_back({Op::Keep, ahi - k, bhi - k});
}

std::vector<Edit> Edits(const Lines& a, const Lines& b)
{
    std::vector<Edit> edits;
    std::size_t budget = 64u << 20;
    Diff(a, 0, a.size(), b, 0, b.size(), edits, budget);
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
            if (text.size() + body.size() <= cap)
                body += static_cast<char>(edit.op) + (edit.op == Op::Add ? b[edit.b] : a[edit.a]) + "\n";
        }
        // An empty side starts after the lines of the other side's position.
        if (!aSet)
            aStart = start < edits.size() && start > 0 ? edits[start - 1].a + 1 : 0;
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
