// Accounting of the objects the stand-in hands out, so that a test can assert that each
// was released exactly once and that nothing was used after its release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform::live {

void Created(std::string_view kind, const void* object);

// Records the release; false (and counted as a misuse) when the object is not live.
bool Released(std::string_view kind, const void* object);

// Whether the object is live; a use of an object that is not live counts as a misuse.
bool Use(std::string_view kind, const void* object);

bool IsLive(std::string_view kind, const void* object);
size_t Count(std::string_view kind);
// Every kind with objects live now, with their count.
std::map<std::string, size_t> Counts();
size_t Misuses();

// The kinds of the objects that died last, by what named them (an address, a name), for at
// most `remembered` of them, so that the record stays bounded however many objects a long
// run makes. A late use of a name remembered here is counted against its own kind; the
// owner counts an older one against a general kind.
template <class Name>
class RecentDeaths {
 public:
  explicit RecentDeaths(size_t remembered) : remembered(remembered) {}

  void Died(Name name, std::string_view kind) {
    kinds[name] = {kind, ++deaths};
    order.emplace_back(name, deaths);
    while (order.size() > remembered) {
      auto [oldest, death] = order.front();
      order.pop_front();
      auto found = kinds.find(oldest);
      if (found != kinds.end() && found->second.second == death) kinds.erase(found);
    }
  }

  // The name stands for a new object now.
  void Reborn(Name name) { kinds.erase(name); }

  std::optional<std::string_view> KindOf(Name name) const {
    auto found = kinds.find(name);
    if (found == kinds.end()) return std::nullopt;
    return found->second.first;
  }

  size_t Size() const { return order.size(); }

 private:
  const size_t remembered;
  uint64_t deaths = 0;
  std::unordered_map<Name, std::pair<std::string_view, uint64_t>> kinds;  // with the death that named it
  std::deque<std::pair<Name, uint64_t>> order;                          // oldest first
};

}  // namespace platform::live
