#include "name_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kestrum {
namespace {

// The multiplier of a fixed multiplicative hash, and its inverse modulo 2^64.
constexpr std::uint64_t kFixed = 0x9e3779b97f4a7c15u;
constexpr std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;  // right to 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}
static_assert(inverse(kFixed) * kFixed == 1);

bool fitsInAName(char c) { return c != 0 && c != '\n' && c != '\r' && c != ',' && c != 0x1a; }

// count names of size bytes (7: one word with its length; 8: a long name's one
// word), all of whose words, times kFixed, have the same top 18 bits: under that
// hash they would all want the same bucket of a table of up to 2^18 buckets.
std::vector<std::string> craftedNames(std::size_t count, std::size_t size) {
  std::vector<std::string> names;
  for (std::uint64_t r = 1; names.size() < count; ++r) {
    const std::uint64_t hash =
        std::uint64_t{0x2a5} << 46 | r * 0x5bd1e995u % (std::uint64_t{1} << 46);
    std::uint64_t word = hash * inverse(kFixed);
    if (size == 8) word ^= 8;                    // the long hash starts from the length
    if (size == 7 && word >> 56 != 7) continue;  // a short key carries its length on top
    char bytes[8];
    std::memcpy(bytes, &word, 8);
    bool fits = true;
    for (std::size_t i = 0; i < size; ++i) fits = fits && fitsInAName(bytes[i]);
    if (fits) names.emplace_back(bytes, size);
  }
  return names;
}

TEST(NameTable, FindsTheIndexAndTheFirstEntryOfAName) {
  IndexDefinition d;
  d.indexName = "IDX";
  d.constituents = {{"A", 1}, {"", 2}, {"IDX", 3}, {"A", 4}, {"A\n", 5}};
  for (int i = 0; i < 3000; ++i) d.constituents.push_back({"S" + std::to_string(i), 1});
  const NameTable names(d);
  ASSERT_NE(names.find("A"), nullptr);
  EXPECT_EQ(names.find("A")->constituent, &d.constituents[0]);
  EXPECT_FALSE(names.find("A")->isIndex);
  ASSERT_NE(names.find("IDX"), nullptr);
  EXPECT_TRUE(names.find("IDX")->isIndex);
  EXPECT_EQ(names.find("IDX")->constituent, &d.constituents[2]);
  EXPECT_EQ(names.find("A\n")->constituent, &d.constituents[4]);
  EXPECT_EQ(names.find("S2999")->constituent, &d.constituents.back());
  for (const char* miss : {"", "a", "A ", "IDX\n", "S3000", "S", "ID"}) {
    SCOPED_TRACE(miss);
    EXPECT_EQ(names.find(miss), nullptr);
  }
}

TEST(NameTable, CraftedNamesShareTheirBucketUnderAFixedHash) {
  for (std::size_t size : {7u, 8u}) {
    SCOPED_TRACE(size);
    for (const std::string& name : craftedNames(1000, size)) {
      std::uint64_t word;
      std::memcpy(&word, (name + std::string(8, '\0')).data(), 8);
      if (size == 7) word |= std::uint64_t{7} << 56;
      if (size == 8) word ^= 8;
      ASSERT_EQ(word * kFixed >> 46, 0x2a5u);
    }
  }
}

// The definition: index X, then the names, each of the first ten given twice (the
// copy, later, with another weight), and the index's name once among them.
IndexDefinition definitionOf(const std::vector<std::string>& names, const std::string& index) {
  IndexDefinition d;
  d.indexName = index;
  for (const std::string& name : names) d.constituents.push_back({name, 1});
  for (std::size_t i = 0; i < 10; ++i) d.constituents.push_back({names[i], 2});
  return d;
}

// The definition: index IDX, then the names once each, in order.
IndexDefinition plainDefinitionOf(const std::vector<std::string>& names) {
  IndexDefinition d;
  d.indexName = "IDX";
  for (const std::string& name : names) d.constituents.push_back({name, 1});
  return d;
}

struct NameSet {
  const char* what;
  std::vector<std::string> names;
  bool crafted;
};

// Whatever the key and whether or not the names were chosen against a fixed
// hash: every name finds its first entry and that entry's weight, the index is
// found, a name that is both is both, and names not in the table are missed.
// Look-ups stay short.
TEST(NameTable, CraftedNamesMatchAsPlainOnesDoAndProbeBriefly) {
  std::vector<std::string> plain;
  for (int i = 0; i < 65535; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "N%07d", i);
    plain.push_back(name);
  }
  std::vector<NameSet> sets = {{"plain 8-byte names", plain, false},
                               {"crafted 8-byte names", craftedNames(65535, 8), true},
                               {"crafted 7-byte names", craftedNames(20000, 7), true}};
  for (NameSet& set : sets) {
    SCOPED_TRACE(set.what);
    // The last 100 names stay out of the table, to be missed.
    const std::vector<std::string> missing(set.names.end() - 100, set.names.end());
    set.names.resize(set.names.size() - 100);
    const std::string& both = set.names[5];
    const IndexDefinition d = definitionOf(set.names, both);
    const HashKey keys[] = {hashKeyOf(1), hashKeyOf(2), HashKey{0, kFixed}};
    for (const HashKey& key : keys) {
      SCOPED_TRACE(key.multiplier);
      const NameTable table(d, key);
      EXPECT_LE(table.longestProbe(), NameTable::PROBE_LIMIT);
      if (key.multiplier != kFixed) {
        EXPECT_EQ(table.builds(), 1);
      } else if (set.crafted) {
        EXPECT_GT(table.builds(), 1);  // the names were aimed at that key
      }
      for (std::size_t i = 0; i < set.names.size(); ++i) {
        const NameMatch* match = table.find(set.names[i]);
        ASSERT_NE(match, nullptr) << i;
        ASSERT_EQ(match->constituent, &d.constituents[i]) << i;   // the first entry wins
        ASSERT_EQ(match->weight, d.constituents[i].weight) << i;  // and its weight, not 2
        ASSERT_EQ(match->isIndex, set.names[i] == both) << i;
      }
      for (const std::string& name : missing) ASSERT_EQ(table.find(name), nullptr);
      ASSERT_EQ(table.find(both.substr(0, 3)), nullptr);
    }
  }
}

// An index whose name is no constituent's, among crafted names, under the run's
// own key.
TEST(NameTable, TheIndexAloneAmongCraftedNames) {
  const IndexDefinition d = definitionOf(craftedNames(5000, 8), "IDX");
  const NameTable table(d);
  ASSERT_NE(table.find("IDX"), nullptr);
  EXPECT_TRUE(table.find("IDX")->isIndex);
  EXPECT_EQ(table.find("IDX")->constituent, nullptr);
  EXPECT_EQ(table.find(d.constituents[7].name)->constituent, &d.constituents[7]);
  EXPECT_LE(table.longestProbe(), NameTable::PROBE_LIMIT);
}

// Short and long names sit in tables sized for their own kind: each is found,
// and names of either kind that are absent are missed, also where the table of
// their kind holds no name at all.
TEST(NameTable, EachKindOfNameIsFoundInItsOwnTable) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"short names only", {"A", "BB", "CCCCCCC", "D1", "E"}},
      {"long names only", {"LONGNAME", "ANOTHER-LONG-NAME", "X2345678"}},
      {"both kinds", {"A", "LONGNAME", "BB", "ANOTHER-LONG-NAME", "CCCCCCC", "X2345678"}},
      {"no constituent", {}},
  };
  // In no case: of both kinds, some a byte off a listed name.
  const std::vector<std::string> absent = {
      "Z",         "ZZ",      "ZZZZZZZ",  "ZZZZZZZZ", "AA",
      "LONGNAMEX", "LONGNAM", "CCCCCCCC", "X234567",  "ANOTHER-LONG-NAMF"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IndexDefinition d = plainDefinitionOf(c.names);
    const NameTable table(d, hashKeyOf(3));
    ASSERT_NE(table.find("IDX"), nullptr);
    EXPECT_TRUE(table.find("IDX")->isIndex);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const NameMatch* match = table.find(c.names[i]);
      ASSERT_NE(match, nullptr) << c.names[i];
      EXPECT_EQ(match->constituent, &d.constituents[i]) << c.names[i];
    }
    for (const std::string& name : absent) EXPECT_EQ(table.find(name), nullptr) << name;
    EXPECT_LE(table.longestProbe(), NameTable::PROBE_LIMIT);
  }
}

// The filter that the scan's walk holds turns a key away only where findShort
// misses it, and turns most absent keys away.
TEST(NameTable, TheShortFilterTurnsAwayOnlyWhatFindShortMisses) {
  const NameSet cases[] = {
      {"a few short names", {"A", "BB", "CCCCCCC", "D1", "LONGNAME"}},
      {"crafted names of 7 bytes", craftedNames(3000, 7)},
      {"no constituent", {}},
  };
  std::mt19937_64 random(7);
  for (const NameSet& c : cases) {
    SCOPED_TRACE(c.what);
    const IndexDefinition d = plainDefinitionOf(c.names);
    const NameTable table(d, hashKeyOf(5));
    const NameTable::ShortFilter filter = table.shortFilter();
    auto bytesOf = [](const std::string& name) {
      char word[8] = {};  // shortBytes reads 8 bytes
      std::memcpy(word, name.data(), name.size());
      return NameTable::shortBytes(word, name.size());
    };
    EXPECT_TRUE(filter.mayHold(bytesOf("IDX")));
    for (const std::string& name : c.names) {
      if (name.size() <= NameTable::SHORT_NAME_MAX) {
        EXPECT_TRUE(filter.mayHold(bytesOf(name))) << name;
      }
    }
    int turnedAway = 0;
    const int keys = 20000;
    for (int i = 0; i < keys; ++i) {
      const std::uint64_t bytes = random();
      const std::size_t size = 1 + i % NameTable::SHORT_NAME_MAX;
      char word[8];
      std::memcpy(word, &bytes, 8);
      if (!filter.mayHold(NameTable::shortBytes(word, size))) {
        ++turnedAway;
        ASSERT_EQ(table.findShort(NameTable::shortKey(word, size)), nullptr)
            << std::string(word, size);
      }
    }
    EXPECT_GT(turnedAway, keys / 2);
  }
}

}  // namespace
}  // namespace kestrum
