// Test helpers over the expanded decode table: pattern bytes, and the tree of byte tests that
// the table gives, built independently of the generated decoder.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "decode_table.h"

namespace decode_test {

inline std::vector<unsigned char> bytes_of(const std::string& hex) {
    std::vector<unsigned char> out;
    std::istringstream in(hex);
    for (std::string b; in >> b;) out.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
    return out;
}

// One test of the tree: a leaf holds a text, an inner test a chain in ascending byte order.
struct tree_node {
    bool leaf = false;
    std::string text;
    std::map<unsigned char, std::unique_ptr<tree_node>> chain;
};

// Builds the tree from the table; returns false if a pattern repeats or prefixes another.
inline bool build_tree(tree_node& root) {
    for (const decode_entry& e : decode_table) {
        tree_node* node = &root;
        for (unsigned char b : bytes_of(e.pattern)) {
            if (node->leaf) return false;
            auto& child = node->chain[b];
            if (!child) child = std::make_unique<tree_node>();
            node = child.get();
        }
        if (node->leaf || !node->chain.empty()) return false;
        node->leaf = true;
        node->text = e.text;
    }
    return true;
}

// Calls visit(prefix, failing byte) for every byte sequence that ends in the fallback: a prefix
// that reaches a chain, followed by a value that no test of that chain holds.
template <typename Visit>
void for_each_failing(const tree_node& node, std::vector<unsigned char>& prefix, Visit&& visit) {
    for (int v = 0; v < 256; ++v) {
        auto it = node.chain.find(static_cast<unsigned char>(v));
        if (it == node.chain.end()) {
            visit(prefix, static_cast<unsigned char>(v));
        } else if (!it->second->leaf) {
            prefix.push_back(static_cast<unsigned char>(v));
            for_each_failing(*it->second, prefix, visit);
            prefix.pop_back();
        }
    }
}

}  // namespace decode_test
