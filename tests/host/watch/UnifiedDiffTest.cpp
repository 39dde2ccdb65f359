// Unified diffs as diff -u writes them (the expected texts are diff -u's
// own output for the same files).

#include "host/watch/UnifiedDiff.h"

#include <gtest/gtest.h>

namespace {

using nmoshost::UnifiedDiff;

const std::string kTen = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";

TEST(UnifiedDiff, TwoChangesFarApartMakeTwoHunksWithThreeLinesOfContext)
{
    EXPECT_EQ("--- a/x\n+++ b/x\n"
              "@@ -1,6 +1,6 @@\n a\n b\n-c\n+C\n d\n e\n f\n"
              "@@ -8,3 +8,4 @@\n h\n i\n j\n+k\n",
              UnifiedDiff(kTen, "a\nb\nC\nd\ne\nf\ng\nh\ni\nj\nk\n", "x", 1 << 20).text);
}

TEST(UnifiedDiff, AMissingLastNewlineIsMarked)
{
    EXPECT_EQ("--- a/x\n+++ b/x\n@@ -1,10 +1,2 @@\n a\n-b\n-c\n-d\n-e\n-f\n-g\n-h\n-i\n-j\n+b\n"
              "\\ No newline at end of file\n",
              UnifiedDiff(kTen, "a\nb", "x", 1 << 20).text);
}

TEST(UnifiedDiff, ACreatedFileIsDiffedAgainstNothing)
{
    EXPECT_EQ("--- /dev/null\n+++ b/x\n@@ -0,0 +1,2 @@\n+a\n+b\n", UnifiedDiff("", "a\nb\n", "x", 1 << 20, false).text);
    EXPECT_EQ("--- a/x\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-a\n-b\n",
              UnifiedDiff("a\nb\n", "", "x", 1 << 20, true, false).text);
}

TEST(UnifiedDiff, EqualTextsGiveNothingAndTheCapCutsAtALineEnd)
{
    EXPECT_TRUE(UnifiedDiff(kTen, kTen, "x", 10).text.empty());
    const nmoshost::DiffText cut = UnifiedDiff("", kTen, "x", 40, false);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ("--- /dev/null\n+++ b/x\n@@ -0,0 +1,10 @@\n", cut.text);
    EXPECT_FALSE(UnifiedDiff("", kTen, "x", 1 << 20, false).cut);
}

// Too many lines for one table: the changes far apart still come as two
// small hunks (the expected text is diff -u's).
TEST(UnifiedDiff, BigFilesChangedFarApartStillGiveSmallHunks)
{
    std::string before, after;
    for (int i = 0; i < 3000; ++i) {
        before += "line " + std::to_string(i) + "\n";
        after += (i == 5 || i == 2995 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    EXPECT_EQ("--- a/x\n+++ b/x\n"
              "@@ -3,7 +3,7 @@\n line 2\n line 3\n line 4\n-line 5\n+changed 5\n line 6\n line 7\n line 8\n"
              "@@ -2993,7 +2993,7 @@\n line 2992\n line 2993\n line 2994\n-line 2995\n+changed 2995\n line 2996\n"
              " line 2997\n line 2998\n",
              UnifiedDiff(before, after, "x", 1 << 20).text);
}

} // namespace
