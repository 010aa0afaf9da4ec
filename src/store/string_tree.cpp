// The AVL tree behind CStringTree: descent, insertion with retracing, and the rotations that
// keep every balance within -1..+1. Ownership runs root -> children through unique_ptr, so a
// rotation is a handful of moves between the owning links.
#include "store/string_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Store {
namespace {

using NodePtr = CStringTreeNode::Ptr;
using Link = NodePtr CStringTreeNode::*;

// The link that owns `node`: its parent's child link, or the tree's root link.
NodePtr& OwnerOf(NodePtr& root, CStringTreeNode* node) {
    CStringTreeNode* parent = node->m_pParent;
    if (!parent) {
        return root;
    }
    return parent->m_pLeft.get() == node ? parent->m_pLeft : parent->m_pRight;
}

// Lifts `child` over its parent: a right rotation at the parent when `child` is its left child,
// a left rotation when it is its right child. Balances are left to the caller.
void RotateUp(NodePtr& root, CStringTreeNode* child) {
    CStringTreeNode* parent = child->m_pParent;
    const bool fromLeft = parent->m_pLeft.get() == child;
    const Link toChild = fromLeft ? &CStringTreeNode::m_pLeft : &CStringTreeNode::m_pRight;
    const Link inner = fromLeft ? &CStringTreeNode::m_pRight : &CStringTreeNode::m_pLeft;

    NodePtr& slot = OwnerOf(root, parent);
    NodePtr parentOwned = std::move(slot);
    NodePtr childOwned = std::move(parent->*toChild);

    // The child's inner subtree lies between the two keys and moves over to the parent.
    parent->*toChild = std::move(child->*inner);
    if (parent->*toChild) {
        (parent->*toChild)->m_pParent = parent;
    }
    child->m_pParent = parent->m_pParent;
    parent->m_pParent = child;
    child->*inner = std::move(parentOwned);
    slot = std::move(childOwned);
}

// `child` has just grown one level on the `side` (-1 left, +1 right) of `parent`, which already
// leaned that way. One single or double rotation restores the balance and the subtree's height.
void Rebalance(NodePtr& root, CStringTreeNode* parent, CStringTreeNode* child, int side) {
    if (child->m_nBalance == -side) {
        // Double rotation: the child's inner grandchild rises to the top of the subtree.
        CStringTreeNode* middle = side < 0 ? child->m_pRight.get() : child->m_pLeft.get();
        const int middleBalance = middle->m_nBalance;
        RotateUp(root, middle);
        RotateUp(root, middle);
        parent->m_nBalance = middleBalance == side ? -side : 0;
        child->m_nBalance = middleBalance == -side ? side : 0;
        middle->m_nBalance = 0;
        return;
    }
    RotateUp(root, child);
    parent->m_nBalance = 0;
    child->m_nBalance = 0;
}

}  // namespace

void NodeDeleter::operator()(CStringTreeNode* node) const {
    node->~CStringTreeNode();
    ::operator delete(static_cast<void*>(node));
}

CStringTreeNode::Ptr CStringTreeNode::Make(std::string_view key, CStringTreeNode* parent) {
    if (key.size() > MaxKeyBytes) {
        return nullptr;
    }
    void* memory = ::operator new(sizeof(CStringTreeNode) + key.size(), std::nothrow);
    if (memory == nullptr) {
        return nullptr;
    }
    Ptr node(new (memory) CStringTreeNode(parent));
    node->m_nKeyLength = static_cast<std::uint16_t>(key.size());
    if (!key.empty()) {
        std::memcpy(static_cast<char*>(memory) + sizeof(CStringTreeNode), key.data(), key.size());
    }
    return node;
}

CStringTreeNode::~CStringTreeNode() {
    // Left subtree, then right subtree; the key goes with the node's own memory. The depth of this recursion
    // is the tree's height, which the balance keeps logarithmic.
    m_pLeft.reset();
    m_pRight.reset();
}

CStringTree::CStringTree(CStringTree&& other) noexcept
    : m_pRoot(std::move(other.m_pRoot)), m_nSize(std::exchange(other.m_nSize, 0)) {}

CStringTree& CStringTree::operator=(CStringTree&& other) noexcept {
    m_pRoot = std::move(other.m_pRoot);
    m_nSize = std::exchange(other.m_nSize, 0);
    return *this;
}

CStringTree::~CStringTree() = default;

int CompareKeys(std::string_view a, std::string_view b) {
    // memcmp compares as unsigned char, whatever the signedness of char.
    const std::size_t common = std::min(a.size(), b.size());
    const int bytes = common ? std::memcmp(a.data(), b.data(), common) : 0;
    if (bytes != 0) {
        return bytes < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

const CStringTreeNode* CStringTree::Lookup(std::string_view key) const {
    const CStringTreeNode* node = m_pRoot.get();
    while (node) {
        const int order = CompareKeys(node->Key(), key);
        if (order == 0) {
            return node;
        }
        node = order > 0 ? node->m_pLeft.get() : node->m_pRight.get();
    }
    return nullptr;
}

const CStringTreeNode* CStringTree::Insert(std::string_view key, std::uint16_t tag) {
    // Find the link the new key belongs in; an equal key ends the insertion.
    CStringTreeNode* parent = nullptr;
    NodePtr* link = &m_pRoot;
    while (*link) {
        parent = link->get();
        const int order = CompareKeys(parent->Key(), key);
        if (order == 0) {
            return nullptr;
        }
        link = order > 0 ? &parent->m_pLeft : &parent->m_pRight;
    }

    // A failed allocation leaves the set as it was.
    *link = CStringTreeNode::Make(key, parent);
    CStringTreeNode* const added = link->get();
    if (!added) {
        return nullptr;
    }
    added->m_nTag = tag;
    ++m_nSize;

    // Retrace: walk up while subtrees grow; stop at the first node that absorbs the growth.
    CStringTreeNode* child = added;
    while (CStringTreeNode* node = child->m_pParent) {
        const int side = node->m_pLeft.get() == child ? -1 : 1;
        if (node->m_nBalance == 0) {
            node->m_nBalance = side;
            child = node;
            continue;
        }
        if (node->m_nBalance == -side) {
            node->m_nBalance = 0;
        } else {
            Rebalance(m_pRoot, node, child, side);
        }
        break;
    }
    return added;
}

void CStringTree::RemoveAll() {
    m_pRoot.reset();
    m_nSize = 0;
}

void CStringTree::VisitInOrder(const std::function<void(const CStringTreeNode&)>& visit) const {
    const CStringTreeNode* node = m_pRoot.get();
    while (node && node->m_pLeft) {
        node = node->m_pLeft.get();
    }
    while (node) {
        visit(*node);
        if (node->m_pRight) {
            // The successor is the leftmost key of the right subtree ...
            node = node->m_pRight.get();
            while (node->m_pLeft) {
                node = node->m_pLeft.get();
            }
        } else {
            // ... or the first ancestor reached from its left side.
            const CStringTreeNode* child = node;
            node = node->m_pParent;
            while (node && node->m_pRight.get() == child) {
                child = node;
                node = node->m_pParent;
            }
        }
    }
}

}  // namespace Store
