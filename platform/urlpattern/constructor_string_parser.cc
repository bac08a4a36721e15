/*
 * Splits the token list into components with a state machine. run() deals with the end token and
 * with groups, and hands other tokens to step(), which recognises the separators. When a component
 * ends, change_state() cuts its text out of the input and fills in the components that were
 * skipped. Where a separator reveals what the preceding text was, the parser rewinds to the start
 * of that text and reads it again in the right state. The token list must finish with an end
 * token.
 */
#include "urlpattern/constructor_string_parser.h"

#include <string>
#include <vector>

#include "urlpattern/tokenizer.h"

namespace tavrin::urlpattern {
namespace {

// kAuthority covers text after the protocol that may be credentials or a host; it has no component
// of its own and is always reread as kUsername or kHostname.
enum class State { kInit, kProtocol, kAuthority, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kDone };

// Good for a single run(), which moves the result out. The input text and the callback are not
// owned and must outlive the object.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens,
                          const ProtocolIsSpecial& protocol_is_special)
      : input_(input), tokens_(std::move(tokens)), protocol_is_special_(protocol_is_special) {}

  std::expected<UrlPatternInit, PatternError> run() {
    while (token_index_ < tokens_.size()) {
      // Reset on every pass, because rewind() and change_state() set it to 0 once they have placed
      // the index themselves.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::kEnd) {
        // No protocol suffix was found in the whole input, so the first token decides. Nothing is
        // stored on leaving kInit, since it has no component.
        if (state_ == State::kInit) {
          // No protocol: a relative pattern, starting at path, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          // No "@": the authority is all host.
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        // Stores the component still being read; those after it stay absent.
        change_state(State::kDone, 0);
        break;
      }
      if (is_group_open()) {
        // Component separators inside "{...}" do not count.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        // The closing brace goes on to step(), where it matches no separator and is simply passed
        // over.
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (auto ok = step(); !ok) return std::unexpected(ok.error());
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  std::expected<void, PatternError> step() {
    switch (state_) {
      case State::kInit:
        // The same ":" is reached again in kProtocol, which does the actual storing.
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          // Has to happen before change_state(), while component_start_ and token_index_ still
          // enclose the protocol text.
          auto special = protocol_is_special_(make_component_string());
          if (!special) return std::unexpected(special.error());
          protocol_matches_special_scheme_ = *special;
          State next_state = State::kPathname;
          std::size_t skip = 1;
          // Skips ":" and both slashes. Without slashes only ":" is skipped, and a special scheme
          // still expects an authority: "https:a.com" has a hostname, while "data:x" goes straight
          // to the pathname.
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        // In "user@h" the "@" proves that the text so far was credentials, so it is read again to
        // separate username from password.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // In "[::1]:80" the depth is 1 at the inner colons, which therefore stay in the hostname,
        // and 0 again at the last one, which starts the port.
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_pathname_start()) {
          // A skip of 0 keeps the "/" as part of the pathname, whereas "?" and "#" are dropped
          // from their components with a skip of 1.
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    return {};
  }

  // Returns null for kInit, kAuthority and kDone, which store nothing.
  std::optional<std::string>* component(State state) {
    switch (state) {
      case State::kProtocol: return &result_.protocol;
      case State::kUsername: return &result_.username;
      case State::kPassword: return &result_.password;
      case State::kHostname: return &result_.hostname;
      case State::kPort: return &result_.port;
      case State::kPathname: return &result_.pathname;
      case State::kSearch: return &result_.search;
      case State::kHash: return &result_.hash;
      default: return nullptr;
    }
  }

  static bool one_of(State state, std::initializer_list<State> states) {
    for (const State s : states) {
      if (s == state) return true;
    }
    return false;
  }

  void change_state(State new_state, std::size_t skip) {
    // Must come first: the text is cut using the old start and the current token, both of which
    // change below.
    if (std::optional<std::string>* slot = component(state_)) *slot = make_component_string();
    // A relative pattern leaves earlier components absent, not empty, and finishing leaves later
    // ones absent.
    if (state_ != State::kInit && new_state != State::kDone) {
      // Components between the last one written and the new one are empty
      // rather than wildcards.
      if (one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword}) &&
          one_of(new_state, {State::kPort, State::kPathname, State::kSearch, State::kHash}) &&
          !result_.hostname) {
        // "data:x" goes from protocol to pathname, so its hostname becomes empty.
        result_.hostname = std::string();
      }
      if (one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword,
                          State::kHostname, State::kPort}) &&
          one_of(new_state, {State::kSearch, State::kHash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? std::string("/") : std::string();
      }
      if (one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword,
                          State::kHostname, State::kPort, State::kPathname}) &&
          new_state == State::kHash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    // The index already points at the first token of the new component, and a further step would
    // lose it.
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    // Lets lookahead such as token_index_ + 2 run past the list without a bounds check at the
    // call.
    return tokens_.back();  // the end token
  }

  // Comparing the value is not enough, since a token with pattern meaning can carry the same text;
  // the type must mark it as a plain, escaped or invalid character.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    // A "?" right after a group is that group's modifier.
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }

  bool is_group_open() const { return tokens_[token_index_].type == TokenType::kOpen; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::kClose; }

  // Cuts from the original input by token offsets, so escapes and group syntax survive unchanged.
  // The current token is excluded.
  std::string make_component_string() const {
    const std::size_t end_index = tokens_[token_index_].index;
    const std::size_t start_index = safe_token(component_start_).index;
    if (end_index <= start_index) return std::string();
    return std::string(input_.substr(start_index, end_index - start_index));
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  const ProtocolIsSpecial& protocol_is_special_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  long hostname_ipv6_bracket_depth_ = 0;  // may go below zero on a stray "]"
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

}  // namespace

std::expected<UrlPatternInit, PatternError> parse_constructor_string(
    std::string_view input, const ProtocolIsSpecial& protocol_is_special) {
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens), protocol_is_special).run();
}

}  // namespace tavrin::urlpattern
