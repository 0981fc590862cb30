/*
 * Keeps, for each kind name, the set of addresses now live, and one counter of bad releases and
 * uses shared by all kinds. Asking about an unknown kind creates its empty set, so no call needs a
 * kind to be declared first.
 */
#include "system/LiveObjects.h"

#include <map>
#include <set>
#include <string>

namespace platform::live {
namespace {

std::map<std::string, std::set<const void*>, std::less<>>& Objects() {
  static std::map<std::string, std::set<const void*>, std::less<>> objects;
  return objects;
}

size_t misuses = 0;

std::set<const void*>& Of(std::string_view kind) {
  auto found = Objects().find(kind);
  if (found == Objects().end()) found = Objects().emplace(std::string(kind), std::set<const void*>{}).first;
  return found->second;
}

}  // namespace

void Created(std::string_view kind, const void* object) { Of(kind).insert(object); }

bool Released(std::string_view kind, const void* object) {
  if (Of(kind).erase(object) == 1) return true;
  ++misuses;
  return false;
}

bool Use(std::string_view kind, const void* object) {
  if (IsLive(kind, object)) return true;
  ++misuses;
  return false;
}

bool IsLive(std::string_view kind, const void* object) { return Of(kind).count(object) == 1; }

size_t Count(std::string_view kind) { return Of(kind).size(); }

std::map<std::string, size_t> Counts() {
  std::map<std::string, size_t> counts;
  // Kinds whose set is empty are left out, so two snapshots compare equal even if a kind was
  // merely asked about in between.
  for (const auto& [kind, objects] : Objects())
    if (!objects.empty()) counts[kind] = objects.size();
  return counts;
}

size_t Misuses() { return misuses; }

}  // namespace platform::live
