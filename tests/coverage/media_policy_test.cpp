// The media policy holds in the build under test: every demuxer and decoder
// it names is there, the detector admits exactly the demuxers it names and
// refuses those that read other files, and the lean build holds nothing
// more. Run on both builds, this is what makes them accept the same
// containers and decode the same codecs.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "media_policy_file.h"
#include "reader/demuxer_policy.h"

namespace coverage_tests {
namespace {

using Names = std::set<std::string>;

const std::vector<PolicyEntry>& Policy() {
  static const std::vector<PolicyEntry> policy = ReadMediaPolicy();
  return policy;
}

Names PolicyNames(const std::string& kind) {
  const std::vector<std::string> names = ReportedNames(Policy(), kind);
  return {names.begin(), names.end()};
}

// A format by name alone, as the detector sees a probed one.
bool Admits(const std::string& name) {
  AVInputFormat format{};
  format.name = name.c_str();
  return platform::reader::IsAllowedDemuxer(format);
}

TEST(MediaPolicyTest, NamesEveryKindAndEveryRunTimeName) {
  ASSERT_FALSE(PolicyNames("demuxer").empty()) << "cannot read " << STILLGRAB_MEDIA_POLICY_FILE;
  EXPECT_FALSE(PolicyNames("decoder").empty());
  for (const PolicyEntry& entry : Policy()) {
    EXPECT_TRUE(entry.kind == "demuxer" || entry.kind == "decoder" || entry.kind == "parser")
        << entry.kind;
    EXPECT_EQ(entry.reported_name.empty(), entry.kind == "parser") << entry.configure_name;
  }
}

TEST(MediaPolicyTest, EveryDemuxerIsInThisBuildAndAdmitted) {
  for (const std::string& name : PolicyNames("demuxer")) {
    const AVInputFormat* format = av_find_input_format(name.c_str());
    ASSERT_NE(format, nullptr) << "this build's libavformat has no " << name;
    EXPECT_TRUE(platform::reader::IsAllowedDemuxer(*format)) << name;
  }
}

TEST(MediaPolicyTest, EveryDecoderIsInThisBuildAndDecodesVideo) {
  for (const std::string& name : PolicyNames("decoder")) {
    const AVCodec* decoder = avcodec_find_decoder_by_name(name.c_str());
    ASSERT_NE(decoder, nullptr) << "this build's libavcodec has no decoder " << name;
    EXPECT_EQ(decoder->type, AVMEDIA_TYPE_VIDEO) << name;
  }
}

TEST(MediaPolicyTest, AdmitsNoDemuxerBeyondThePolicy) {
  for (const AVInputFormat* format : [] {
         std::vector<const AVInputFormat*> all;
         void* state = nullptr;
         while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
           all.push_back(format);
         }
         return all;
       }()) {
    const std::string name = format->name;
    const bool listed = PolicyNames("demuxer").count(name.substr(0, name.find(','))) != 0;
    EXPECT_EQ(platform::reader::IsAllowedDemuxer(*format), listed) << name;
  }
}

// Demuxers that read other files or addresses, or run scripts: refused by
// name whether or not this build holds them.
TEST(MediaPolicyTest, RefusesDemuxersThatReachBeyondTheFile) {
  for (const char* name : {"hls",      "dash",        "webm_dash_manifest",
                           "concat",   "imf",         "ffmetadata",
                           "sdp",      "rtp",         "rtsp",
                           "sap",      "image2",      "image2pipe",
                           "png_pipe", "jpeg_pipe",   "vobsub",
                           "avisynth", "vapoursynth", "mpjpeg",
                           "lavfi",    "tty",         "data"}) {
    EXPECT_FALSE(Admits(name)) << name;
  }
}

#if STILLGRAB_LEAN_FFMPEG
// The lean build is made from the policy by scripts/build-ffmpeg: nothing
// more than it names reaches a file.
TEST(LeanBuildTest, HoldsExactlyThePolicysDemuxers) {
  Names built;
  void* state = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
    const std::string name = format->name;
    built.insert(name.substr(0, name.find(',')));
  }
  EXPECT_EQ(built, PolicyNames("demuxer"));
}

TEST(LeanBuildTest, HoldsExactlyThePolicysDecoders) {
  Names built;
  void* state = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&state)) {
    if (av_codec_is_decoder(codec)) {
      built.insert(codec->name);
    }
  }
  EXPECT_EQ(built, PolicyNames("decoder"));
}

TEST(LeanBuildTest, HoldsAsManyParsersAsThePolicyNames) {
  // Parsers have no name at run time; their number still shows a list that
  // was not built from the policy.
  std::size_t built = 0;
  void* state = nullptr;
  while (av_parser_iterate(&state) != nullptr) {
    ++built;
  }
  std::size_t listed = 0;
  for (const PolicyEntry& entry : Policy()) {
    listed += entry.kind == "parser" ? 1 : 0;
  }
  EXPECT_EQ(built, listed);
}

TEST(LeanBuildTest, LeavesOutIconv) {
  // A DVB service name would otherwise have glibc load a character set
  // module that a byte of the file picks.
  EXPECT_NE(std::string(avcodec_configuration()).find("--disable-iconv"), std::string::npos);
}
#endif

}  // namespace
}  // namespace coverage_tests
