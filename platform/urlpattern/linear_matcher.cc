/*
 * Compiles a syntax tree into flat split/jump code and runs it over the input with a list of
 * threads instead of backtracking. The compiler walks the tree, emitting branches with blank
 * targets and patching them once the target address is known. The matcher then takes the input one
 * byte at a time: a thread that accepts the byte spawns its successors into the next list, and
 * list order is match priority. Captures and loop progress marks share one slot array per thread,
 * so the slot numbers handed out while compiling must stay below the slot count the matcher
 * allocates.
 */
#include "urlpattern/linear_matcher.h"

#include <limits>
#include <unordered_map>

namespace tavrin::urlpattern::regex {
namespace {

// Tells emit_repeat() whether a loop body needs a progress check. Zero-width kinds such as
// assertions take the default branch. A needless true only costs a slot and two instructions; a
// wrong false would let empty iterations through.
bool can_be_empty(const Node& node) {
  switch (node.kind) {
    case NodeKind::kByteSet:
      return false;
    case NodeKind::kSequence:
      for (const Node& child : node.children) {
        if (!can_be_empty(child)) return false;
      }
      return true;
    case NodeKind::kAlternation:
      for (const Node& child : node.children) {
        if (can_be_empty(child)) return true;
      }
      return false;
    case NodeKind::kCapture:
      return can_be_empty(node.children[0]);
    case NodeKind::kRepeat:
      return node.min == 0 || can_be_empty(node.children[0]);
    default:
      return true;
  }
}

// Must run over the whole tree before compilation, because emit_node() emits nothing for these two
// kinds and the program would then match as if they were absent.
bool supported(const Node& node) {
  if (node.kind == NodeKind::kLookahead || node.kind == NodeKind::kBackreference) return false;
  for (const Node& child : node.children) {
    if (!supported(child)) return false;
  }
  return true;
}

class Compiler {
 public:
  Compiler(const Tree& tree, bool record_captures) {
    program_.capture_count = tree.capture_count;
    program_.records_captures = record_captures;
    // Capture c, counted from 1, owns slots 2c-2 and 2c-1. emit_repeat() appends progress slots
    // behind them, so with one capture the first progress slot is 2, and slot_count is final only
    // when run() returns.
    program_.slot_count = record_captures ? 2 * tree.capture_count : 0;
  }

  LinearProgram run(const Node& root) {
    emit_node(root);
    emit(Instruction::Op::kMatch);
    return std::move(program_);
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.code.size()); }

  std::uint32_t emit(Instruction::Op op, std::uint32_t x = 0, std::uint32_t y = 0) {
    program_.code.push_back(Instruction{op, x, y});
    return here() - 1;
  }

  void emit_node(const Node& node) {
    switch (node.kind) {
      case NodeKind::kEmpty:
        return;
      case NodeKind::kByteSet:
        program_.sets.push_back(node.set);
        emit(Instruction::Op::kByteSet, static_cast<std::uint32_t>(program_.sets.size() - 1));
        return;
      case NodeKind::kSequence:
        for (const Node& child : node.children) emit_node(child);
        return;
      case NodeKind::kAlternation: {
        std::vector<std::uint32_t> exits;
        for (std::size_t i = 0; i + 1 < node.children.size(); ++i) {
          // For a|b at address 0 the code is: 0 split to 1 or 3, 1 match a, 2 jump to 4, 3 match
          // b. The split prefers x, which keeps the leftmost alternative first; y and the jump are
          // patched when their targets exist.
          const std::uint32_t split = emit(Instruction::Op::kSplit, here() + 1);
          emit_node(node.children[i]);
          exits.push_back(emit(Instruction::Op::kJump));
          program_.code[split].y = here();
        }
        emit_node(node.children.back());
        for (const std::uint32_t exit : exits) program_.code[exit].x = here();
        return;
      }
      case NodeKind::kCapture:
        if (!program_.records_captures) {
          emit_node(node.children[0]);
          return;
        }
        emit(Instruction::Op::kSave, 2 * (node.index - 1));
        emit_node(node.children[0]);
        emit(Instruction::Op::kSave, 2 * (node.index - 1) + 1);
        return;
      case NodeKind::kAssertion:
        emit(Instruction::Op::kAssert, static_cast<std::uint32_t>(node.assertion));
        return;
      case NodeKind::kRepeat:
        emit_repeat(node);
        return;
      case NodeKind::kLookahead:
      case NodeKind::kBackreference:
        return;  // excluded by supported()
    }
  }

  // Emits one pass through the loop body. The mark has to be saved before the body and checked
  // after it, since the check compares the position at both ends.
  void emit_iteration(const Node& node, std::optional<std::uint32_t> progress_slot) {
    if (progress_slot) emit(Instruction::Op::kSave, *progress_slot);
    if (node.capture_count > 0 && program_.records_captures) {
      // Forgets what the previous iteration captured, so a group skipped this time reads as unset.
      // With first_capture 2 and capture_count 1 this clears slots 2 and 3.
      emit(Instruction::Op::kClear, 2 * (node.first_capture - 1),
           2 * (node.first_capture - 1 + node.capture_count));
    }
    emit_node(node.children[0]);
    if (progress_slot) emit(Instruction::Op::kCheckProgress, *progress_slot);
  }

  void emit_repeat(const Node& node) {
    // The mandatory iterations are unrolled without a progress check, so they may match the empty
    // string.
    for (std::uint32_t i = 0; i < node.min; ++i) emit_iteration(node, std::nullopt);
    if (node.max == node.min) return;
    // Iterations past the minimum must consume something. One slot per
    // tree node is enough: copies of a node never run nested in one thread.
    std::optional<std::uint32_t> progress_slot;
    if (can_be_empty(node.children[0])) {
      // Unrolling an outer repeat emits this node several times; keying by its address gives the
      // copies one shared slot. try_emplace() receives the old slot_count, which becomes the new
      // slot's number before the count goes up.
      auto [it, inserted] = progress_slots_.try_emplace(&node, program_.slot_count);
      if (inserted) ++program_.slot_count;
      progress_slot = it->second;
    }
    const auto split_towards_body = [&](std::uint32_t split) {
      // Greedy: body first; lazy: leave first.
      if (node.greedy) {
        program_.code[split].x = split + 1;
      } else {
        program_.code[split].y = split + 1;
      }
    };
    const auto split_away = [&](std::uint32_t split, std::uint32_t target) {
      if (node.greedy) {
        program_.code[split].y = target;
      } else {
        program_.code[split].x = target;
      }
    };
    // Greedy a* at address 0 becomes: 0 split to 1 or 3, 1 match a, 2 jump to 0. The lazy form
    // swaps the two split targets and nothing else.
    if (node.max == kUnbounded) {
      const std::uint32_t loop = emit(Instruction::Op::kSplit);
      split_towards_body(loop);
      emit_iteration(node, progress_slot);
      emit(Instruction::Op::kJump, loop);
      split_away(loop, here());
      return;
    }
    // The optional iterations are unrolled, each behind its own split that leaves for the common
    // end. a{2,4} gives two plain copies of a, then split, a, split, a, so code size grows with
    // max.
    std::vector<std::uint32_t> splits;
    for (std::uint32_t i = node.min; i < node.max; ++i) {
      const std::uint32_t split = emit(Instruction::Op::kSplit);
      split_towards_body(split);
      splits.push_back(split);
      emit_iteration(node, progress_slot);
    }
    for (const std::uint32_t split : splits) split_away(split, here());
  }

  LinearProgram program_;
  std::unordered_map<const Node*, std::uint32_t> progress_slots_;
};

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Both ends of the input count as non-word, so "ab" has boundaries at 0 and 2 but not at 1. The
// range checks must come before the indexing.
bool assertion_holds(AssertionKind kind, std::string_view input, std::size_t pos) {
  switch (kind) {
    case AssertionKind::kStart:
      return pos == 0;
    case AssertionKind::kEnd:
      return pos == input.size();
    case AssertionKind::kWordBoundary:
    case AssertionKind::kNotWordBoundary: {
      const bool before = pos > 0 && is_word_byte(static_cast<unsigned char>(input[pos - 1]));
      const bool after = pos < input.size() && is_word_byte(static_cast<unsigned char>(input[pos]));
      return (before != after) == (kind == AssertionKind::kWordBoundary);
    }
  }
  return false;
}

// Threads waiting at a kByteSet or kMatch, in priority order, each with its
// own copy of the slots.
class ThreadList {
 public:
  explicit ThreadList(std::size_t slot_count) : slot_count_(slot_count) {}

  void clear() {
    pcs_.clear();
    slots_.clear();
  }
  bool empty() const { return pcs_.empty(); }
  std::size_t size() const { return pcs_.size(); }
  std::uint32_t pc(std::size_t i) const { return pcs_[i]; }
  // Thread i starts at i * slot_count_ in one flat array. The pointer is good only until the next
  // add() or clear() on this list.
  const int* slots(std::size_t i) const { return slots_.data() + i * slot_count_; }

  void add(std::uint32_t pc, const std::vector<int>& slots) {
    pcs_.push_back(pc);
    slots_.insert(slots_.end(), slots.begin(), slots.end());
  }

 private:
  std::size_t slot_count_;
  std::vector<std::uint32_t> pcs_;
  std::vector<int> slots_;
};

class Vm {
 public:
  Vm(const LinearProgram& program, std::string_view input)
      : program_(program),
        input_(input),
        visited_(program.code.size(), 0),
        current_(program.slot_count),
        next_(program.slot_count),
        scratch_(program.slot_count, -1) {}

  std::optional<CaptureSpans> run() {
    // Marks start at 0, so the generation has to be raised before the first add_thread(), or each
    // pc would look visited already.
    ++generation_;
    add_thread(current_, 0, 0);
    std::optional<std::vector<int>> best;
    for (std::size_t pos = 0; pos <= input_.size(); ++pos) {
      // A new generation empties the visited set without touching the array. It belongs to pos +
      // 1, the position at which threads are added below. The counter cannot wrap, because
      // run_linear() limits the input length to the range of int.
      ++generation_;
      next_.clear();
      for (std::size_t i = 0; i < current_.size(); ++i) {
        const Instruction& inst = program_.code[current_.pc(i)];
        // Threads ahead of this one have already put their successors into next_, and those may
        // still reach a match later on. Such a match has higher priority and therefore overwrites
        // best.
        if (inst.op == Instruction::Op::kMatch) {
          // Lower-priority threads can no longer win.
          best.emplace(current_.slots(i), current_.slots(i) + program_.slot_count);
          if (!program_.records_captures) return CaptureSpans(program_.capture_count);
          break;
        }
        if (pos < input_.size() &&
            program_.sets[inst.x].test(static_cast<unsigned char>(input_[pos]))) {
          // Each step starts from the thread's own slots; add_thread() then edits scratch_ in
          // place and copies it into next_.
          scratch_.assign(current_.slots(i), current_.slots(i) + program_.slot_count);
          add_thread(next_, current_.pc(i) + 1, pos + 1);
        }
      }
      // Also ends the loop at the end of the input, where no thread can consume a byte.
      if (next_.empty()) break;
      std::swap(current_, next_);
    }
    if (!best) return std::nullopt;
    CaptureSpans spans(program_.capture_count);
    if (!program_.records_captures) return spans;
    for (std::uint32_t c = 0; c < program_.capture_count; ++c) {
      const int begin = (*best)[2 * c];
      const int end = (*best)[2 * c + 1];
      // A group that took no part in the match still holds -1 and stays nullopt, which differs
      // from a group that matched the empty string.
      if (begin >= 0 && end >= 0) {
        spans[c] = std::make_pair(static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
      }
    }
    return spans;
  }

 private:
  // A pending branch (slot < 0: explore `value` as a pc) or a slot to put
  // back (`slot` gets `value`). Kept to 8 bytes: this is the hot path.
  struct Job {
    std::int32_t slot;
    std::int32_t value;
  };

  // Follows every zero-width path from `start` in priority order, using
  // scratch_ as the thread's slots (restored on the way back).
  void add_thread(ThreadList& list, std::uint32_t start, std::size_t pos) {
    const int position = static_cast<int>(pos);
    std::uint32_t pc = start;
    while (true) {
      // Each pc is entered at most once per generation, which bounds the work per input byte by
      // the program size and stops zero-width loops. The first path to arrive has the higher
      // priority; later ones are dropped.
      while (visited_[pc] != generation_) {
        visited_[pc] = generation_;
        const Instruction& inst = program_.code[pc];
        bool stop = false;
        switch (inst.op) {
          case Instruction::Op::kJump:
            pc = inst.x;
            continue;
          case Instruction::Op::kSplit:
            // The preferred branch is followed at once and the other waits on the stack, above the
            // slot values saved so far. This depth-first order is what puts threads into the list
            // by priority.
            stack_.push_back(Job{-1, static_cast<std::int32_t>(inst.y)});
            pc = inst.x;
            continue;
          case Instruction::Op::kSave:
            // The old value goes on the stack before the write, so a branch pending below it
            // resumes with the slots it had at its split.
            stack_.push_back(Job{static_cast<std::int32_t>(inst.x), scratch_[inst.x]});
            scratch_[inst.x] = position;
            break;
          case Instruction::Op::kClear:
            for (std::uint32_t s = inst.x; s < inst.y; ++s) {
              stack_.push_back(Job{static_cast<std::int32_t>(s), scratch_[s]});
              scratch_[s] = -1;
            }
            break;
          case Instruction::Op::kCheckProgress:
            // An equal position means the iteration consumed nothing, and this path ends here.
            stop = scratch_[inst.x] == position;
            break;
          case Instruction::Op::kAssert:
            stop = !assertion_holds(static_cast<AssertionKind>(inst.x), input_, pos);
            break;
          case Instruction::Op::kByteSet:
          case Instruction::Op::kMatch:
            list.add(pc, scratch_);
            stop = true;
            break;
        }
        if (stop) break;
        ++pc;
      }
      // Undo slot writes back to the most recent pending branch.
      while (!stack_.empty() && stack_.back().slot >= 0) {
        scratch_[static_cast<std::size_t>(stack_.back().slot)] = stack_.back().value;
        stack_.pop_back();
      }
      // By now the saved values have been put back, so scratch_ is as it was on entry and stack_
      // is empty for the next call.
      if (stack_.empty()) return;
      pc = static_cast<std::uint32_t>(stack_.back().value);
      stack_.pop_back();
    }
  }

  const LinearProgram& program_;
  std::string_view input_;
  std::vector<std::uint32_t> visited_;
  std::uint32_t generation_ = 0;
  ThreadList current_;
  ThreadList next_;
  std::vector<int> scratch_;
  std::vector<Job> stack_;
};

}  // namespace

std::optional<LinearProgram> compile_linear(const Tree& tree, bool record_captures) {
  if (!supported(tree.root)) return std::nullopt;
  return Compiler(tree, record_captures).run(tree.root);
}

std::optional<CaptureSpans> run_linear(const LinearProgram& program, std::string_view input) {
  // Slots hold positions as int.
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  return Vm(program, input).run();
}

}  // namespace tavrin::urlpattern::regex
