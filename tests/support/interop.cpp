/*
 * Checks that files pass between our codecs and independent programs in both directions. One
 * helper has each peer command write a file from a temporary PPM of the source, checks its header,
 * and decodes it with the caller's loader. The other decodes one of our files with ImageMagick and
 * with Pillow. Both judge the result against the source image with CompareImages, within a
 * per-channel tolerance.
 */
#include "support/interop.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/testutil.h"

namespace ornel::test {

namespace {
// The search resumes after the inserted value, so a value that contains the key is not expanded
// again.
std::string Replace(std::string s, const std::string& key, const std::string& value) {
    for (auto p = s.find(key); p != std::string::npos; p = s.find(key, p + value.size()))
        s.replace(p, key.size(), value);
    return s;
}
}  // namespace

void ExpectPeerFilesMatchSource(const std::vector<PeerWrite>& cases,
                                const std::function<TBitmap(const std::string&)>& loadOurs) {
    for (const PeerWrite& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = TempPath(".ppm"), out = TempPath(c.ext);
        WritePPMForTest(src, *c.source);
        const std::string cmd = Replace(Replace(c.command, "{src}", src), "{out}", out);
        // A failing peer ends only this case; the remaining cases still run.
        if (RunCmd(cmd) != 0) {
            ADD_FAILURE() << "peer failed: " << cmd;
            continue;
        }
        if (c.header) {
            const std::string wrong = c.header(ReadFile(out));
            EXPECT_EQ(wrong, "") << "the peer wrote another variant than the case claims";
        }
        TBitmap ours = loadOurs(out);
        // The decoded bitmap is set to 24 bit before the comparison, whatever format the loader
        // returned.
        ours.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(ours, *c.source, c.tolerance), "");
    }
}

void ExpectPeersReadSource(const std::string& name, const TBitmap& source, int tolerance) {
    TBitmap im, pil;
    // ASSERT returns from the function, so Pillow is not tried when ImageMagick cannot read the
    // file.
    ASSERT_TRUE(LoadWithImageMagick(name, im)) << "ImageMagick cannot read " << name;
    EXPECT_EQ(CompareImages(im, source, tolerance), "") << "ImageMagick";
    ASSERT_TRUE(LoadWithPillow(name, pil)) << "Pillow cannot read " << name;
    EXPECT_EQ(CompareImages(pil, source, tolerance), "") << "Pillow";
}

}  // namespace ornel::test
