// Verification against keys and signatures made by the real minisign
// program, in a temporary folder removed after the suite.
#include "updater/release/minisign/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updater/release/minisign/base64.h"

extern char** environ;

namespace tavrin::minisign {

// Names the parameter in test listings (found by argument-dependent lookup).
void PrintTo(Algorithm algorithm, std::ostream* os) {
  *os << (algorithm == Algorithm::kLegacy ? "legacy" : "pre-hashed");
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTrustedComment = "version:1.5.0\tfile:app.tar.gz";
constexpr std::string_view kFailed = "The signature verification failed";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kInvalid = "Invalid encoding in minisign data";
constexpr std::string_view kAlgorithm = "Unexpected signature algorithm";

// Runs a program with stdin and stdout on /dev/null (stderr stays, for
// diagnostics); returns its exit status, or -1.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Applies `edit` to line `index` of a file's text.
std::string edit_line(const std::string& text, std::size_t index,
                      const std::function<void(std::string&)>& edit) {
  auto lines = split_lines(text);
  edit(lines.at(index));
  return join_lines(lines);
}

// Applies `edit` to the decoded bytes of base64 line `index`, re-encoding it.
std::string edit_line_bytes(const std::string& text, std::size_t index,
                            const std::function<void(std::string&)>& edit) {
  return edit_line(text, index, [&](std::string& line) {
    auto bytes = decode_base64(line);
    ASSERT_TRUE(bytes.has_value());
    std::string raw(bytes->begin(), bytes->end());
    edit(raw);
    line = encode_base64(raw);
  });
}

class MinisignFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string program = TAVRIN_MINISIGN_PROGRAM;
    if (program.empty()) return;
    char dir_template[] = "/tmp/tavrin-minisign-test-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
      setup_error_ = "mkdtemp failed";
      return;
    }
    dir_ = dir_template;
    std::mt19937 rng(42);
    data_.resize(300'000);
    for (char& c : data_) c = static_cast<char>(rng());
    write_file(dir_ / "app.tar.gz", data_);

    const std::string trusted(kTrustedComment);
    const std::vector<std::vector<std::string>> commands = {
        {program, "-G", "-W", "-p", dir_ / "a.pub", "-s", dir_ / "a.key"},
        {program, "-G", "-W", "-p", dir_ / "b.pub", "-s", dir_ / "b.key"},
        {program, "-S", "-s", dir_ / "a.key", "-m", dir_ / "app.tar.gz", "-x",
         dir_ / "prehashed.minisig", "-t", trusted},
        {program, "-S", "-l", "-s", dir_ / "a.key", "-m", dir_ / "app.tar.gz", "-x",
         dir_ / "legacy.minisig", "-t", trusted},
        {program, "-S", "-s", dir_ / "b.key", "-m", dir_ / "app.tar.gz", "-x",
         dir_ / "other.minisig", "-t", trusted},
    };
    for (const auto& command : commands) {
      if (run(command) != 0) {
        setup_error_ = "minisign failed: " + command[1];
        return;
      }
    }
    key_a_ = read_file(dir_ / "a.pub");
    key_b_ = read_file(dir_ / "b.pub");
    prehashed_ = read_file(dir_ / "prehashed.minisig");
    legacy_ = read_file(dir_ / "legacy.minisig");
    other_ = read_file(dir_ / "other.minisig");
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
    dir_.clear();
  }

  void SetUp() override {
    if (std::string_view(TAVRIN_MINISIGN_PROGRAM).empty()) GTEST_SKIP() << "minisign not found";
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static PublicKey key(const std::string& text) {
    auto parsed = PublicKey::parse(text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
    return std::move(parsed).value();
  }

  static Signature signature(const std::string& text) {
    auto parsed = Signature::parse(text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
    return std::move(parsed).value();
  }

  // Verifies `data` by feeding chunks of `chunk` bytes, with empty chunks
  // in between (a reader may deliver those).
  static std::expected<TrustedComment, Error> verify_chunked(const PublicKey& k, const Signature& s,
                                                             std::string_view data,
                                                             std::size_t chunk) {
    auto verifier = Verifier::create(k, s);
    if (!verifier) return std::unexpected(verifier.error());
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      verifier->update(data.substr(at, chunk));
      verifier->update(std::string_view{});
    }
    return verifier->finish();
  }

  static inline fs::path dir_;
  static inline std::string setup_error_;
  static inline std::string data_;
  static inline std::string key_a_, key_b_;
  static inline std::string prehashed_, legacy_, other_;
};

class MinisignBothAlgorithms : public MinisignFiles,
                               public testing::WithParamInterface<Algorithm> {
 protected:
  const std::string& signature_text() const {
    return GetParam() == Algorithm::kLegacy ? legacy_ : prehashed_;
  }
};

TEST_P(MinisignBothAlgorithms, GoodSignatureVerifiesFromBase64Files) {
  // The form the updater receives: base64 of the whole files.
  auto k = PublicKey::parse_base64(encode_base64(key_a_));
  ASSERT_TRUE(k.has_value()) << k.error().message;
  auto s = Signature::parse_base64(encode_base64(signature_text()));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->algorithm(), GetParam());
  EXPECT_EQ(s->key_id(), k->key_id());
  EXPECT_EQ(s->untrusted_comment(), "signature from minisign secret key");

  auto comment = verify(*k, *s, data_);
  ASSERT_TRUE(comment.has_value()) << comment.error().message;
  EXPECT_EQ(comment->text(), kTrustedComment);
  EXPECT_EQ(comment->field("version"), "1.5.0");
  EXPECT_EQ(comment->field("file"), "app.tar.gz");
  EXPECT_EQ(comment->field("versio"), std::nullopt);
  EXPECT_EQ(comment->field("timestamp"), std::nullopt);
}

TEST_P(MinisignBothAlgorithms, GoodSignatureVerifiesInChunks) {
  const PublicKey k = key(key_a_);
  const Signature s = signature(signature_text());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, data_.size()}) {
    auto comment = verify_chunked(k, s, data_, chunk);
    ASSERT_TRUE(comment.has_value()) << "chunk " << chunk << ": " << comment.error().message;
    EXPECT_EQ(comment->field("version"), "1.5.0");
  }
}

TEST_P(MinisignBothAlgorithms, TamperedDataFails) {
  const PublicKey k = key(key_a_);
  const Signature s = signature(signature_text());
  std::vector<std::string> tampered;
  for (std::size_t at : {std::size_t{0}, data_.size() / 2, data_.size() - 1}) {
    std::string copy = data_;
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    tampered.push_back(copy);
  }
  tampered.push_back(data_ + "x");
  tampered.push_back(data_.substr(0, data_.size() - 1));
  tampered.push_back("");
  for (const auto& data : tampered) {
    auto one_call = verify(k, s, data);
    ASSERT_FALSE(one_call.has_value());
    EXPECT_EQ(one_call.error().message, kFailed);
    auto chunked = verify_chunked(k, s, data, 4096);
    ASSERT_FALSE(chunked.has_value());
    EXPECT_EQ(chunked.error().message, kFailed);
  }
}

TEST_P(MinisignBothAlgorithms, TamperedTrustedCommentOrGlobalSignatureFails) {
  const PublicKey k = key(key_a_);
  const std::vector<std::string> tampered = {
      edit_line(signature_text(), 2, [](std::string& line) { line.replace(line.find("1.5.0"), 5, "9.9.9"); }),
      edit_line(signature_text(), 2, [](std::string& line) { line += "\tfoo:bar"; }),
      edit_line(signature_text(), 2, [](std::string& line) { line.pop_back(); }),
      edit_line_bytes(signature_text(), 3, [](std::string& bytes) { bytes[10] ^= 0x40; }),
  };
  for (const auto& text : tampered) {
    auto comment = verify(k, signature(text), data_);
    ASSERT_FALSE(comment.has_value()) << text;
    EXPECT_EQ(comment.error().message, kFailed);
  }
}

TEST_P(MinisignBothAlgorithms, CrLfAndMissingFinalLineEndAreAccepted) {
  std::string crlf;
  for (char c : signature_text()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string key_no_end = key_a_;
  key_no_end.pop_back();
  std::string sig_no_end = signature_text();
  sig_no_end.pop_back();
  for (const auto& text : {crlf, sig_no_end}) {
    auto comment = verify(key(key_no_end), signature(text), data_);
    ASSERT_TRUE(comment.has_value()) << comment.error().message;
    EXPECT_EQ(comment->text(), kTrustedComment);
  }
}

TEST_P(MinisignBothAlgorithms, FinishingTwiceFails) {
  auto verifier = Verifier::create(key(key_a_), signature(signature_text()));
  ASSERT_TRUE(verifier.has_value());
  verifier->update(data_);
  ASSERT_TRUE(verifier->finish().has_value());
  auto again = verifier->finish();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, kFailed);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MinisignBothAlgorithms,
                         testing::Values(Algorithm::kPrehashed, Algorithm::kLegacy),
                         [](const auto& info) {
                           return info.param == Algorithm::kLegacy ? "Legacy" : "Prehashed";
                         });

TEST_F(MinisignFiles, SignatureOfAnotherKeyIsRejectedByKeyId) {
  const PublicKey a = key(key_a_);
  const Signature by_b = signature(other_);
  auto comment = verify(a, by_b, data_);
  ASSERT_FALSE(comment.has_value());
  EXPECT_EQ(comment.error().message, kOtherKey);
  auto verifier = Verifier::create(a, by_b);
  ASSERT_FALSE(verifier.has_value());
  EXPECT_EQ(verifier.error().message, kOtherKey);
  // The right key accepts it.
  EXPECT_TRUE(verify(key(key_b_), by_b, data_).has_value());
}

// The key id is only a label: a key carrying another key's id still fails.
TEST_F(MinisignFiles, ForgedKeyIdDoesNotHelp) {
  const std::string a_bytes = [&] {
    auto bytes = decode_base64(split_lines(key_a_)[1]);
    return std::string(bytes->begin(), bytes->end());
  }();
  const std::string b_with_a_id = edit_line_bytes(
      key_b_, 1, [&](std::string& bytes) { bytes.replace(2, 8, a_bytes.substr(2, 8)); });
  for (const std::string* sig : {&prehashed_, &legacy_}) {
    auto comment = verify(key(b_with_a_id), signature(*sig), data_);
    ASSERT_FALSE(comment.has_value());
    EXPECT_EQ(comment.error().message, kFailed);
  }
}

TEST_F(MinisignFiles, ChangedAlgorithmBytes) {
  struct Case {
    const std::string* signature;
    std::string algorithm;
    std::string_view message;
  };
  const Case cases[] = {
      {&prehashed_, "Ed", kFailed},  // now checked as legacy: wrong message
      {&legacy_, "ED", kFailed},
      {&prehashed_, "EX", kAlgorithm},
      {&legacy_, "ed", kAlgorithm},
      {&legacy_, std::string("\0d", 2), kAlgorithm},
  };
  const PublicKey k = key(key_a_);
  for (const Case& c : cases) {
    const std::string text = edit_line_bytes(*c.signature, 1, [&](std::string& bytes) {
      bytes.replace(0, 2, c.algorithm);
    });
    auto parsed = Signature::parse(text);
    auto result = parsed ? verify(k, *parsed, data_)
                         : std::expected<TrustedComment, Error>(std::unexpected(parsed.error()));
    ASSERT_FALSE(result.has_value()) << c.algorithm;
    EXPECT_EQ(result.error().message, c.message) << c.algorithm;
  }
}

TEST_F(MinisignFiles, MalformedSignatureTextsAreRejected) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string& good = prehashed_;
  const auto lines = split_lines(good);
  auto with_line = [&](std::size_t i, std::string line) {
    return edit_line(good, i, [&](std::string& l) { l = line; });
  };
  const Case cases[] = {
      {"empty", "", std::string(kInvalid)},
      {"first line only", lines[0] + "\n", std::string(kInvalid)},
      {"no global signature", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n",
       std::string(kInvalid)},
      {"extra line", good + "\n", std::string(kInvalid)},
      // The comment text lands where base64 belongs: the decoder names the space.
      {"lines swapped", join_lines({lines[0], lines[2], lines[1], lines[3]}),
       "Invalid symbol 32, offset 7."},
      {"signature line cut by a group", with_line(1, lines[1].substr(0, 96)), std::string(kInvalid)},
      {"signature line cut by one", with_line(1, lines[1].substr(0, 99)), "Invalid padding"},
      {"signature line garbled", with_line(1, lines[1].substr(0, 10) + "*" + lines[1].substr(11)),
       "Invalid symbol 42, offset 10."},
      {"global signature too long", with_line(3, lines[3] + lines[3]), std::string(kInvalid)},
      {"comment prefix missing", with_line(0, "signature from minisign"), std::string(kInvalid)},
      {"trusted prefix misspelt", with_line(2, "Trusted comment: x"), std::string(kInvalid)},
      {"control byte in comment", with_line(2, "trusted comment: a\x1b[2Jb"), std::string(kInvalid)},
      {"delete byte in comment", with_line(0, "untrusted comment: a\x7f"), std::string(kInvalid)},
      {"absurd comment", with_line(2, "trusted comment: " + std::string(9000, 'x')),
       std::string(kInvalid)},
  };
  for (const Case& c : cases) {
    auto parsed = Signature::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().message, c.message) << c.what;
  }
  // Base64 errors of the outer layer come through unchanged.
  auto outer = Signature::parse_base64(encode_base64(good) + "==");
  ASSERT_FALSE(outer.has_value());
  EXPECT_EQ(outer.error().message, "Invalid padding");
  EXPECT_EQ(PublicKey::parse_base64("not base64").error().message, "Invalid symbol 32, offset 3.");
}

TEST_F(MinisignFiles, MalformedPublicKeysAreRejected) {
  const auto lines = split_lines(key_a_);
  struct Case {
    const char* what;
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"signature file instead", prehashed_, kInvalid},
      {"key line only", lines[1] + "\n", kInvalid},
      {"key line short", lines[0] + "\n" + lines[1].substr(0, 52) + "\n", kInvalid},
      {"algorithm", edit_line_bytes(key_a_, 1, [](std::string& b) { b[1] = 'D'; }), kAlgorithm},
  };
  for (const Case& c : cases) {
    auto parsed = PublicKey::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::minisign
