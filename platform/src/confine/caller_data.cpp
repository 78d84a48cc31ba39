#include "confine/caller_data.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "text/utf16.h"

extern char** environ;

namespace platform::confine {

namespace {

constexpr std::size_t kWord = kShortestWiped;

// Larger mappings are the sanitizer runtimes' reservations (terabytes of
// shadow and allocator space), not memory the tool filled: its own processes
// stay within the run's 1 GiB.
constexpr std::uintptr_t kLargestSurveyedRegion = std::uintptr_t{4} << 30;

// The memory map is read this much at a time; a line is far shorter.
constexpr std::size_t kMapTextBytes = std::size_t{16} << 10;

// Pages whose entries one read of /proc/self/pagemap brings.
constexpr std::size_t kPagemapEntries = 512;
// A page's entry there: in memory, or swapped out; and whether it is a page
// of a file (or shared), which holds the file's bytes, not the process's.
constexpr std::uint64_t kPagePresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kPageSwapped = std::uint64_t{1} << 62;
constexpr std::uint64_t kPageOfAFile = std::uint64_t{1} << 61;

// Which of the table's words may be present: a first look that stays in the
// processor's cache, so the survey costs little more than reading memory.
constexpr unsigned kSketchBits = 17;

constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ULL;

// Fields of /proc/self/stat (counted from 1): where the kernel put the
// argument and environment strings at exec.
constexpr int kFirstAreaField = 48;
constexpr int kFirstFieldAfterName = 3;

struct Area {
  std::uintptr_t arg_start = 0;
  std::uintptr_t arg_end = 0;
  std::uintptr_t env_start = 0;
  std::uintptr_t env_end = 0;
};

struct Needle {
  const unsigned char* bytes;
  std::size_t size;
};

// The survey reads and writes memory it did not allocate, the address
// sanitizer's guard zones among it: the functions that touch it are left
// out of the sanitizer's checks.
#define STILLGRAB_UNCHECKED_MEMORY __attribute__((no_sanitize_address))

STILLGRAB_UNCHECKED_MEMORY std::uint64_t LoadWord(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t Hash(std::uint64_t word) {
  return word * kHashMultiplier;
}

bool ReadArea(Area* area) {
  char text[4096];
  const UniqueFd stat(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
  if (!stat.is_valid()) {
    return false;
  }
  const ssize_t got = ::read(stat.get(), text, sizeof text - 1);
  if (got <= 0) {
    return false;
  }
  text[got] = '\0';
  // The process name may hold anything, spaces and parentheses included.
  const char* next = std::strrchr(text, ')');
  if (next == nullptr) {
    return false;
  }
  ++next;
  std::uintptr_t fields[4] = {};
  for (int field = kFirstFieldAfterName; field < kFirstAreaField + 4; ++field) {
    while (*next == ' ') {
      ++next;
    }
    const char* const token = next;
    while (*next != ' ' && *next != '\0' && *next != '\n') {
      ++next;
    }
    if (next == token) {
      return false;  // a kernel without these fields
    }
    if (field >= kFirstAreaField) {
      fields[field - kFirstAreaField] =
          static_cast<std::uintptr_t>(std::strtoull(token, nullptr, 10));
    }
  }
  *area = {fields[0], fields[1], fields[2], fields[3]};
  return area->arg_start <= area->arg_end && area->env_start <= area->env_end;
}

// Calls visit(string) for each string of the area and each environment
// string that lives elsewhere (set after exec).
template <typename Visit>
void ForEachCallerString(const Area& area, Visit visit) {
  const auto split = [&visit](std::uintptr_t begin, std::uintptr_t end) {
    const char* next = reinterpret_cast<const char*>(begin);
    const char* const last = reinterpret_cast<const char*>(end);
    while (next < last) {
      const std::size_t length = ::strnlen(next, static_cast<std::size_t>(last - next));
      visit(std::string_view(next, length));
      next += length + 1;
    }
  };
  split(area.arg_start, area.arg_end);
  split(area.env_start, area.env_end);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const auto at = reinterpret_cast<std::uintptr_t>(*entry);
    if (at < area.env_start || at >= area.env_end) {
      visit(std::string_view(*entry));
    }
  }
  if (const auto execfn = ::getauxval(AT_EXECFN); execfn != 0) {
    visit(std::string_view(reinterpret_cast<const char*>(execfn)));
  }
}

// The needles, their words and the survey's scratch, in one private mapping
// of their own that the survey skips and that is unmapped at the end.
class Workspace {
 public:
  ~Workspace() {
    if (base_ != nullptr) {
      ::munmap(base_, bytes_);
    }
  }

  bool Map(std::size_t bytes) {
    void* mapped =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      return false;
    }
    base_ = static_cast<unsigned char*>(mapped);
    bytes_ = bytes;
    return true;
  }

  // Zeroed room for `count` items of T.
  template <typename T>
  T* Take(std::size_t count) {
    used_ = (used_ + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    T* taken = reinterpret_cast<T*>(base_ + used_);
    used_ += count * sizeof(T);
    return taken;
  }

  bool Holds(std::uintptr_t begin, std::uintptr_t end) const {
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    return begin < base + bytes_ && base < end;
  }

 private:
  unsigned char* base_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t used_ = 0;
};

class Wiper {
 public:
  bool Prepare(const Area& area) {
    std::size_t strings = 0;
    std::size_t bytes = 0;
    ForEachCallerString(area, [&](std::string_view text) {
      ++strings;
      bytes += text.size();
    });
    // Each string as bytes and as UTF-16, at most two bytes for each of
    // its bytes.
    const std::size_t needle_bytes = 3 * bytes;
    // Every word of every needle, at every offset.
    capacity_ = 16;
    slot_shift_ = 60;
    while (capacity_ < 2 * needle_bytes) {
      capacity_ *= 2;
      --slot_shift_;
    }
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t total =
        2 * strings * sizeof(Needle) + needle_bytes + capacity_ * sizeof(std::uint64_t) +
        (std::size_t{1} << kSketchBits) / 8 + kMapTextBytes +
        kPagemapEntries * sizeof(std::uint64_t) + 16 * alignof(std::max_align_t);
    if (!workspace_.Map(total)) {
      return false;
    }
    needles_ = workspace_.Take<Needle>(2 * strings);
    unsigned char* next_byte = workspace_.Take<unsigned char>(needle_bytes);
    bool fits = true;
    ForEachCallerString(area, [&](std::string_view text) {
      if (text.size() >= kWord) {
        std::memcpy(next_byte, text.data(), text.size());
        needles_[count_++] = {next_byte, text.size()};
        next_byte += text.size();
      }
      std::u16string wide;
      try {
        wide = WidenBytes(text);
      } catch (...) {
        fits = false;
        return;
      }
      const std::size_t wide_bytes = wide.size() * sizeof(char16_t);
      if (wide_bytes >= kWord) {
        std::memcpy(next_byte, wide.data(), wide_bytes);
        needles_[count_++] = {next_byte, wide_bytes};
        next_byte += wide_bytes;
      }
      std::fill(wide.begin(), wide.end(), u'\0');
    });
    words_ = workspace_.Take<std::uint64_t>(capacity_);
    sketch_ = workspace_.Take<std::uint64_t>((std::size_t{1} << kSketchBits) / 64);
    map_text_ = workspace_.Take<char>(kMapTextBytes);
    pagemap_entries_ = workspace_.Take<std::uint64_t>(kPagemapEntries);
    // Memory is looked at a whole aligned word at a time, so each of a
    // needle's words, at every offset, is kept: an aligned word inside a copy
    // may begin anywhere in the needle.
    for (std::uint32_t needle = 0; needle < count_; ++needle) {
      for (std::size_t offset = 0; offset + kWord <= needles_[needle].size; ++offset) {
        Insert(LoadWord(needles_[needle].bytes + offset));
      }
    }
    return fits;
  }

  // Wipes every copy in the process's private writable mappings.
  bool Survey() {
    const UniqueFd maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
    pagemap_.reset(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    bool surveyed = maps.is_valid() && pagemap_.is_valid();
    std::size_t held = 0;
    while (surveyed) {
      const ssize_t got = ::read(maps.get(), map_text_ + held, kMapTextBytes - 1 - held);
      if (got < 0) {
        surveyed = false;
        break;
      }
      held += static_cast<std::size_t>(got);
      map_text_[held] = '\0';
      char* line = map_text_;
      for (char* newline; (newline = std::strchr(line, '\n')) != nullptr; line = newline + 1) {
        SurveyLine(line);
      }
      const std::size_t left = held - static_cast<std::size_t>(line - map_text_);
      if (got == 0) {
        surveyed = left == 0;
        break;
      }
      if (left == kMapTextBytes - 1) {
        surveyed = false;  // no line is that long
        break;
      }
      std::memmove(map_text_, line, left);
      held = left;
    }
    pagemap_.reset();
    return surveyed;
  }

 private:
  // No needle holds a word of zeros (no string holds a zero byte, and a
  // UTF-16 character is never all zeros), which marks an empty slot.
  void Insert(std::uint64_t word) {
    const std::uint64_t hash = Hash(word);
    const std::uint64_t bit = hash >> (64 - kSketchBits);
    sketch_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    // The product's high bits depend on all of the word's.
    std::size_t slot = hash >> slot_shift_;
    while (words_[slot] != 0 && words_[slot] != word) {
      slot = (slot + 1) & (capacity_ - 1);
    }
    words_[slot] = word;
  }

  bool Holds(std::uint64_t word) const {
    const std::uint64_t hash = Hash(word);
    const std::uint64_t bit = hash >> (64 - kSketchBits);
    if ((sketch_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
      return false;
    }
    for (std::size_t slot = hash >> slot_shift_; words_[slot] != 0;
         slot = (slot + 1) & (capacity_ - 1)) {
      if (words_[slot] == word) {
        return true;
      }
    }
    return false;
  }

  // One line of /proc/self/maps: "begin-end perms offset device inode path".
  void SurveyLine(const char* line) {
    char* end = nullptr;
    const auto begin = static_cast<std::uintptr_t>(std::strtoull(line, &end, 16));
    const auto finish = static_cast<std::uintptr_t>(std::strtoull(end + 1, &end, 16));
    const char* permissions = end + 1;
    if (permissions[0] == 'r' && permissions[1] == 'w' && permissions[3] == 'p' && finish > begin &&
        finish - begin <= kLargestSurveyedRegion && !workspace_.Holds(begin, finish)) {
      SurveyRegion(begin, finish);
    }
  }

  // The pages that hold the process's own bytes: in memory or swapped out,
  // and not a file's page (a library's data it never wrote). What was never
  // touched holds nothing.
  void SurveyRegion(std::uintptr_t begin, std::uintptr_t end) {
    std::uintptr_t run = 0;  // where the current run of such pages began
    bool in_run = false;
    for (std::uintptr_t chunk = begin; chunk < end; chunk += kPagemapEntries * page_) {
      const std::uintptr_t chunk_end =
          std::min<std::uintptr_t>(end, chunk + kPagemapEntries * page_);
      const std::size_t pages = (chunk_end - chunk) / page_;
      const auto bytes = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
      if (::pread(pagemap_.get(), pagemap_entries_, static_cast<std::size_t>(bytes),
                  static_cast<off_t>(chunk / page_ * sizeof(std::uint64_t))) != bytes) {
        std::fill(pagemap_entries_, pagemap_entries_ + pages, kPagePresent);  // read it all
      }
      for (std::size_t page = 0; page < pages; ++page) {
        const std::uintptr_t at = chunk + page * page_;
        const std::uint64_t entry = pagemap_entries_[page];
        const bool own =
            (entry & (kPagePresent | kPageSwapped)) != 0 && (entry & kPageOfAFile) == 0;
        if (own && !in_run) {
          run = at;
          in_run = true;
        } else if (!own && in_run) {
          WipeCopies(run, at);
          in_run = false;
        }
      }
    }
    if (in_run) {
      WipeCopies(run, end);
    }
  }

  // Looks at every aligned word of [begin, end): a copy of a whole string
  // at least kWord long that begins on a word, as the heap's blocks do, or
  // any stretch of one at least 2 * kWord - 1 long, holds one.
  STILLGRAB_UNCHECKED_MEMORY void WipeCopies(std::uintptr_t begin, std::uintptr_t end) {
    auto* const first = reinterpret_cast<unsigned char*>(begin);
    auto* const last = reinterpret_cast<unsigned char*>(end);
    for (unsigned char* at = first; at + kWord <= last; at += kWord) {
      const std::uint64_t word = LoadWord(at);
      if (word == 0 || !Holds(word)) {
        continue;
      }
      const unsigned char* const wiped_to = WipeCopyAt(at, first, last, word);
      while (at + kWord < wiped_to) {
        at += kWord;
      }
    }
  }

  // Zeroes the longest stretch around `at` that matches a needle wherever
  // the needle holds `word`; the end of what it zeroed.
  STILLGRAB_UNCHECKED_MEMORY unsigned char* WipeCopyAt(unsigned char* at, unsigned char* first,
                                                       unsigned char* last, std::uint64_t word) {
    unsigned char* from = at;
    unsigned char* to = at + kWord;
    for (std::uint32_t index = 0; index < count_; ++index) {
      const Needle& needle = needles_[index];
      for (std::size_t offset = 0; offset + kWord <= needle.size; ++offset) {
        if (LoadWord(needle.bytes + offset) != word) {
          continue;
        }
        std::size_t before = 0;
        while (before < offset && at - before > first &&
               at[-static_cast<std::ptrdiff_t>(before) - 1] == needle.bytes[offset - before - 1]) {
          ++before;
        }
        std::size_t after = kWord;
        while (offset + after < needle.size && at + after < last &&
               at[after] == needle.bytes[offset + after]) {
          ++after;
        }
        from = std::min(from, at - before);
        to = std::max(to, at + after);
      }
    }
    // Not memset, which the sanitizer checks.
    for (volatile unsigned char* zeroed = from; zeroed < to; ++zeroed) {
      *zeroed = 0;
    }
    return to;
  }

  Workspace workspace_;
  Needle* needles_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint64_t* words_ = nullptr;
  std::size_t capacity_ = 0;
  unsigned slot_shift_ = 0;
  std::uint64_t* sketch_ = nullptr;
  char* map_text_ = nullptr;
  UniqueFd pagemap_;
  std::uint64_t* pagemap_entries_ = nullptr;
  std::size_t page_ = 0;
};

void ZeroRange(std::uintptr_t begin, std::uintptr_t end) {
  if (end > begin) {
    std::memset(reinterpret_cast<void*>(begin), 0, end - begin);
  }
}

}  // namespace

bool WipeCallerData() {
  Area area;
  if (!ReadArea(&area)) {
    return false;
  }
  {
    Wiper wiper;
    if (!wiper.Prepare(area) || !wiper.Survey()) {
      return false;
    }
  }
  // What is left of the strings themselves: shorter than a word.
  ZeroRange(area.arg_start, area.arg_end);
  ZeroRange(area.env_start, area.env_end);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::memset(*entry, 0, std::strlen(*entry));
    *entry = nullptr;
  }
  if (const auto execfn = ::getauxval(AT_EXECFN); execfn != 0) {
    auto* const name = reinterpret_cast<char*>(execfn);
    std::memset(name, 0, std::strlen(name));
  }
  return true;
}

}  // namespace platform::confine
