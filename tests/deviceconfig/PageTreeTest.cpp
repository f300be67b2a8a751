/*
 * Tests the configuration page tree that PageTreeItems builds from a login type and a TreeDevice.
 * The tree is a flat list whose items carry a depth level, a label, an optional number and an
 * optional channel, and most checks compare it through a one-line-per-item text outline. Further
 * tests check which show operation the motion and PTZ pages open for each login type, and how long
 * names, channels, audio channels and the trailing device pages come out. The last tests cover the
 * parameter blocks each page reads and saves, and the firmware-version test for the capture page.
 */
#include "deviceconfig/PageTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

// Renders one line per item: one dot per level, then the text, the number only when non-zero, and
// "@channel" only when the channel is not negative. For example, level 3 "video parameters" on
// channel 0 gives "...video parameters@0", and a level-1 item with number 0 and channel -1 gives
// ".basic parameters".
std::string Outline(const std::vector<TreeItem>& items) {
    std::string s;
    for (const TreeItem& i : items) {
        s += std::string(static_cast<std::size_t>(i.level), '.') + i.text;
        if (i.number) s += std::to_string(i.number);
        if (i.channel >= 0) s += "@" + std::to_string(i.channel);
        s += "\n";
    }
    return s;
}

struct TreeCase {
    int loginType;
    const char* outline;
};

TEST(PageTree, ItemsPerLoginType) {
    // With this device both outlines show two video channels, and the full one shows one audio
    // channel and two sensors.
    const TreeDevice dev{"dvr 7", 2, 1, 2};
    const std::string partial =
        "dvr 7\n.basic parameters\n.video setting\n"
        "..channel1\n...video parameters@0\n...motion detection parameters@0\n...PTZ parameters@0\n"
        "..channel2\n...video parameters@1\n...motion detection parameters@1\n...PTZ parameters@1\n";
    // Only the full tree has the network, FTP, e-mail, audio and alarm-output branches and the
    // video loss, shielding, timer recording and capture pages of each channel.
    const std::string full =
        "dvr 7\n.basic parameters\n.network parameters\n.FTP settings\n.E-mail settings\n.video setting\n"
        "..channel1\n...video parameters@0\n...motion detection parameters@0\n...video loss parameters@0\n"
        "...Video shielding parameters@0\n...Timer Recording@0\n...capture parameters@0\n...PTZ "
        "parameters@0\n"
        "..channel2\n...video parameters@1\n...motion detection parameters@1\n...video loss parameters@1\n"
        "...Video shielding parameters@1\n...Timer Recording@1\n...capture parameters@1\n...PTZ "
        "parameters@1\n"
        ".audio setting\n..audio channel1@0\n.alarm output setting\n..sensor1@0\n..sensor2@1\n";
    // Login types 0 and 2 expect the same partial tree and type 1 the full one; the streamed login
    // type names the failing case.
    const TreeCase cases[] = {{0, partial.c_str()}, {1, full.c_str()}, {2, partial.c_str()}};
    for (const TreeCase& c : cases)
        EXPECT_EQ(Outline(PageTreeItems(c.loginType, dev)), c.outline) << c.loginType;
}

TEST(PageTree, LoginTypeZeroUsesTheExtendedMotionAndPtzPages) {
    struct Case {
        int loginType;
        ShowOp motion, ptz;
    };
    // For each login type, every motion and PTZ item must open the expected page: type 0 the
    // extended variants, types 1 and 2 the plain ones.
    for (const Case c : {Case{0, ShowOp::MotionEx, ShowOp::PanEx}, Case{1, ShowOp::Motion, ShowOp::Pan},
                         Case{2, ShowOp::Motion, ShowOp::Pan}}) {
        const auto items = PageTreeItems(c.loginType, TreeDevice{"d", 1});
        for (const TreeItem& i : items) {
            if (i.text == "motion detection parameters") {
                EXPECT_EQ(i.op, c.motion) << c.loginType;
            }
            if (i.text == "PTZ parameters") {
                EXPECT_EQ(i.op, c.ptz) << c.loginType;
            }
        }
    }
}

TEST(PageTree, TwelveChannelsAndALongNameAndTheDevicesOwnPages) {
    // A 30-character name with 12 video channels and 3 audio channels, viewed with the full tree
    // of login type 1.
    TreeDevice dev{std::string(30, 'n'), 12, 3, 0, true, true, true};
    const auto items = PageTreeItems(1, dev);
    // The root item is the device name, cut from 30 to 24 characters.
    EXPECT_EQ(items[0].text.size(), 24u);
    int videoOfTwelfth = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].text == "channel12") videoOfTwelfth = items[i + 1].channel;
    EXPECT_EQ(videoOfTwelfth, 11);
    // The tree is expected to end with the RS, Wi-Fi and 3G pages in that order.
    EXPECT_EQ(items[items.size() - 3].op, ShowOp::RS);
    EXPECT_EQ(items[items.size() - 2].op, ShowOp::Wifi);
    EXPECT_EQ(items[items.size() - 1].op, ShowOp::ThreeG);
    // The third audio channel opens channel index 2.
    int audio3 = -1;
    for (const TreeItem& i : items)
        if (i.op == ShowOp::Audio && i.number == 3) audio3 = i.channel;
    EXPECT_EQ(audio3, 2);
}

// ShowReads lists the blocks fetched, in order, before a page is shown, and SaveType gives the
// block written back; -1 means the page saves nothing, as for Audio.
TEST(PageTree, ShowReadsAndSaveTypePerPage) {
    struct Case {
        ShowOp op;
        std::vector<int> reads;
        int save;
    };
    const Case cases[] = {
        {ShowOp::Base, {PARAM_BASE}, PARAM_BASE},
        {ShowOp::Network, {PARAM_NETWORK}, PARAM_NETWORK},
        {ShowOp::Video, {PARAM_VIDEO, PARAM_BASE}, PARAM_VIDEO},
        {ShowOp::Motion, {PARAM_MOTION}, PARAM_MOTION},
        {ShowOp::MotionEx, {PARAM_MOTION_EX}, PARAM_MOTION_EX},
        {ShowOp::VLoss, {PARAM_VLOSS}, PARAM_VLOSS},
        {ShowOp::Record, {PARAM_RECORD}, PARAM_RECORD},
        {ShowOp::Capture, {PARAM_BASE, PARAM_CAPTURE}, PARAM_CAPTURE},
        {ShowOp::Pan, {PARAM_PAN, PARAM_RS}, PARAM_RS},
        {ShowOp::PanEx, {PARAM_RS_EX}, PARAM_RS_EX},
        {ShowOp::Audio, {PARAM_AUDIO}, -1},
        {ShowOp::Sensor, {PARAM_SENSOR}, PARAM_SENSOR},
        {ShowOp::RS, {PARAM_RS}, PARAM_RS},
        {ShowOp::Mask, {PARAM_VIDEO, PARAM_MASK}, PARAM_MASK},
        {ShowOp::Ftp, {PARAM_FTP}, PARAM_FTP},
        {ShowOp::Mail, {PARAM_MAIL}, PARAM_MAIL},
        {ShowOp::Wifi, {PARAM_WIFI}, PARAM_WIFI},
        {ShowOp::ThreeG, {PARAM_3G}, PARAM_3G},
    };
    for (const Case& c : cases) {
        std::vector<int> reads;
        for (const BlockRead& r : ShowReads(c.op))
            reads.push_back(r.type);
        // The op is streamed as its integer so a failure names the page.
        EXPECT_EQ(reads, c.reads) << static_cast<int>(c.op);
        EXPECT_EQ(SaveType(c.op), c.save) << static_cast<int>(c.op);
    }
    // Besides its type, each read carries the argument it is requested with: the port for the
    // extended PTZ page, the configured channel for the capture page's first read.
    EXPECT_EQ(ShowReads(ShowOp::PanEx)[0].arg, BlockRead::Port);
    EXPECT_EQ(ShowReads(ShowOp::Capture)[0].arg, BlockRead::ConfigChannel);
}

// CaptureVersionOk returns the short form of the version through the optional pointer; "040" is
// refused and "041" accepted, and an empty version is refused with no pointer given.
TEST(PageTree, CaptureNeedsVersionFortyOne) {
    std::string shortVersion;
    EXPECT_FALSE(CaptureVersionOk("V2.0.040", &shortVersion));
    EXPECT_EQ(shortVersion, "040");
    EXPECT_TRUE(CaptureVersionOk("V2.0.041", &shortVersion));
    EXPECT_EQ(shortVersion, "041");
    EXPECT_FALSE(CaptureVersionOk(""));
}

}  // namespace
}  // namespace kv::cfg
