// The recipe test helpers.
#include "support/fake_sink.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "parse/recipes.h"

namespace TestSupport {

// The tree records every item seen, seeded or accepted, so a duplicate returns false and is never
// listed twice; the insert and the listing both happen under the lock.
bool FakeSink::AcceptNew(const std::string& item) {
    std::lock_guard lock(m_lock);
    if (m_tree.Lookup(item) != nullptr) {
        return false;
    }
    m_tree.Insert(item);
    m_newItems.push_back(item);
    return true;
}

// The tree is only read here, so a reserved item stays free for a later AcceptNew and is listed
// again each time it is reserved.
bool FakeSink::ReserveNew(const std::string& item) {
    std::lock_guard lock(m_lock);
    if (m_tree.Lookup(item) != nullptr) {
        return false;
    }
    m_reserveItems.push_back(item);
    return true;
}

void FakeSink::Seed(const std::string& item) {
    std::lock_guard lock(m_lock);
    m_tree.Insert(item);
}

// Returns a copy taken under the lock, so a test can read it while a recipe may still be working
// on the sink.
std::vector<std::string> FakeSink::NewItems() const {
    std::lock_guard lock(m_lock);
    return m_newItems;
}

std::vector<std::string> FakeSink::ReserveItems() const {
    std::lock_guard lock(m_lock);
    return m_reserveItems;
}

void RecordingObserver::OnCandidate(std::string_view item, Parse::Verdict verdict) {
    candidates.emplace_back(std::string(item), verdict);
}

// page is declared after sink and exclusions, so both already exist when page takes them here.
PageBench::PageBench(std::string text) : page(Parse::PageText(std::move(text)), sink, exclusions) {
    page.observer = &observer;
}

void PageBench::Exclude(std::string_view lines) {
    std::string path = (std::filesystem::temp_directory_path() / "harvora_exclude_XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary exclusion file");
    }
    // The descriptor from mkstemp is closed and the file is reopened by name; it is removed
    // whether or not Load succeeded.
    close(fd);
    std::ofstream(path, std::ios::binary) << lines;
    const bool loaded = exclusions.Load(path);
    std::filesystem::remove(path);
    if (!loaded) {
        throw std::runtime_error("cannot load the temporary exclusion file");
    }
}

std::vector<std::string> RunRecipe(int site, std::string text) {
    PageBench bench(std::move(text));
    const Parse::Recipe recipe = Parse::FindRecipe(site);
    if (recipe == nullptr) {
        throw std::invalid_argument("no recipe for site " + std::to_string(site));
    }
    recipe(bench.page);
    // New items come before reserve items, so an expected list gives the accepted ones first,
    // whatever order the recipe found them in.
    std::vector<std::string> items = bench.sink.NewItems();
    const std::vector<std::string> reserve = bench.sink.ReserveItems();
    items.insert(items.end(), reserve.begin(), reserve.end());
    return items;
}

}  // namespace TestSupport
