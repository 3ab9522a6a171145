/*
 * Keeps owned items in the order of their compareTo in a red-black tree. The sentinel _nil stands
 * for a missing child and for the root's parent, and counts as black, so the fix-ups can ask a
 * missing node for its colour. insert and removeNode first change the links as in a plain search
 * tree, then a fix-up recolours and rotates until the rules hold again: no red node has a red
 * child, and all paths down from a node pass equally many black nodes.
 */
#include "foundation/RedBlackTree.h"

#include <cinttypes>
#include <cstdint>
#include <queue>
#include <utility>

#include "foundation/Trace.h"

namespace foundation {

namespace {

std::uintptr_t address(const void* node) {
    return reinterpret_cast<std::uintptr_t>(node);
}

}  // namespace

RedBlackTree::RedBlackTree() = default;

RedBlackTree::~RedBlackTree() {
    clear();
}

// Frees the nodes without calling onDelete and without rebalancing; the tree can be filled again
// afterwards.
void RedBlackTree::clear() {
    destroy(_root);
    _root = _nil;
    _count = 0;
}

void RedBlackTree::destroy(Node* node) {
    if (node == _nil) {
        return;
    }
    destroy(node->_left);
    destroy(node->_right);
    node->_item.reset();
    delete node;
}

// Takes ownership whatever happens. When an equal item is already present, that one stays, the new
// one is destroyed and the answer is still true; false means a null item.
bool RedBlackTree::insert(std::unique_ptr<Item> item) {
    if (item == nullptr) {
        return false;
    }
    Node* parent = _nil;
    Node* at = _root;
    int comparison = 0;
    while (at != _nil) {
        parent = at;
        comparison = item->compareTo(*at->_item);
        if (comparison == 0) {
            return true;
        }
        at = comparison < 0 ? at->_left : at->_right;
    }
    Node* node = new Node();
    node->_parent = parent;
    node->_left = _nil;
    node->_right = _nil;
    // A red node leaves every black count unchanged, so only the rule against two reds in a row
    // can break.
    node->_colour = Node::kRed;
    node->_item = std::move(item);
    if (parent == _nil) {
        _root = node;
    } else if (comparison < 0) {
        parent->_left = node;
    } else {
        parent->_right = node;
    }
    ++_count;
    onInsert(node);
    insertFixup(node);
    return true;
}

// node is red, and the one possible fault is a red parent. Such a parent is not the root, which is
// black, so the grandparent is a real node. With a red uncle the fault moves two levels up; with a
// black one at most two rotations end it.
void RedBlackTree::insertFixup(Node* node) {
    while (node != _root && node->_parent->_colour == Node::kRed) {
        Node* parent = node->_parent;
        Node* grandparent = parent->_parent;
        if (parent == grandparent->_left) {
            Node* uncle = grandparent->_right;
            if (uncle->_colour == Node::kRed) {
                parent->_colour = Node::kBlack;
                uncle->_colour = Node::kBlack;
                grandparent->_colour = Node::kRed;
                node = grandparent;
                continue;
            }
            // An inner grandchild is first turned into an outer one, since a single rotation at
            // the grandparent would only move it to the other side.
            if (node == parent->_right) {
                node = parent;
                rotateLeft(node);
                parent = node->_parent;
            }
            parent->_colour = Node::kBlack;
            grandparent->_colour = Node::kRed;
            rotateRight(grandparent);
        } else {
            Node* uncle = grandparent->_left;
            if (uncle->_colour == Node::kRed) {
                parent->_colour = Node::kBlack;
                uncle->_colour = Node::kBlack;
                grandparent->_colour = Node::kRed;
                node = grandparent;
                continue;
            }
            if (node == parent->_left) {
                node = parent;
                rotateRight(node);
                parent = node->_parent;
            }
            // Example: after inserting 10, 20 and 30 in turn, 20 and 30 are both red and the uncle
            // is the sentinel. 20 turns black, 10 red, and rotating 10 left puts 20 on top with
            // red children 10 and 30.
            parent->_colour = Node::kBlack;
            grandparent->_colour = Node::kRed;
            rotateLeft(grandparent);
        }
    }
    // Recolouring may have made the root red; blackening it adds one to all paths alike.
    _root->_colour = Node::kBlack;
}

// The sentinel's parent is left alone: during a removal it names where x hangs.
void RedBlackTree::rotateLeft(Node* node) {
    // up must be a real node. It takes node's place, and its left subtree, whose items lie between
    // the two, moves under node, so the order is kept.
    Node* up = node->_right;
    node->_right = up->_left;
    if (up->_left != _nil) {
        up->_left->_parent = node;
    }
    up->_parent = node->_parent;
    if (node->_parent == _nil) {
        _root = up;
    } else if (node == node->_parent->_left) {
        node->_parent->_left = up;
    } else {
        node->_parent->_right = up;
    }
    up->_left = node;
    node->_parent = up;
    onRotate(kRotateLeft, node, up);
}

void RedBlackTree::rotateRight(Node* node) {
    Node* up = node->_left;
    node->_left = up->_right;
    if (up->_right != _nil) {
        up->_right->_parent = node;
    }
    up->_parent = node->_parent;
    if (node->_parent == _nil) {
        _root = up;
    } else if (node == node->_parent->_right) {
        node->_parent->_right = up;
    } else {
        node->_parent->_left = up;
    }
    up->_right = node;
    node->_parent = up;
    onRotate(kRotateRight, node, up);
}

bool RedBlackTree::contains(const Item& key) const {
    return find(key) != _nil;
}

bool RedBlackTree::remove(const Item& key) {
    Node* node = find(key);
    if (node == _nil) {
        return false;
    }
    removeNode(node);  // key may die inside: it is not read again
    return true;
}

void RedBlackTree::removeNode(Node* z) {
    // y is the node taken out. When z has two children it is z's successor, which has no left
    // child, so y has at most one child, x, to put in its place.
    Node* y = (z->_left == _nil || z->_right == _nil) ? z : minimum(z->_right);
    Node* x = y->_left != _nil ? y->_left : y->_right;
    // x may be the sentinel; its parent is set all the same, for the fix-up to climb from.
    x->_parent = y->_parent;
    if (y->_parent == _nil) {
        _root = x;
    } else if (y == y->_parent->_left) {
        y->_parent->_left = x;
    } else {
        y->_parent->_right = x;
    }
    if (y != z) {
        // The successor's item moves into z and the one to remove leaves with y. Pointers to the
        // remaining items stay valid, but a pointer to the node y does not.
        std::swap(z->_item, y->_item);
    }
    // The hook gets y already unlinked but still holding the removed item, before any rotation.
    onDelete(y);
    y->_item.reset();
    // Taking out a red node changes no black count; a black one leaves the paths through x one
    // short.
    if (y->_colour == Node::kBlack) {
        removeFixup(x);
    }
    delete y;
    --_count;
    // verify expects the sentinel to have no parent between removals.
    _nil->_parent = nullptr;
}

// Paths through x lack one black node. A red x makes up for it by turning black at the end; a
// black x needs the loop. Its sibling is never the sentinel there, because the sibling's side
// holds one more black node than x's.
void RedBlackTree::removeFixup(Node* x) {
    while (x != _root && x->_colour == Node::kBlack) {
        Node* parent = x->_parent;
        if (x == parent->_left) {
            Node* sibling = parent->_right;
            // A red sibling is rotated above the parent, so that x gets a black one and the cases
            // below apply.
            if (sibling->_colour == Node::kRed) {
                sibling->_colour = Node::kBlack;
                parent->_colour = Node::kRed;
                rotateLeft(parent);
                sibling = parent->_right;
            }
            // With no red child to borrow from, the sibling turns red: both sides are now equally
            // short, and the parent carries the shortage up.
            if (sibling->_left->_colour == Node::kBlack && sibling->_right->_colour == Node::kBlack) {
                sibling->_colour = Node::kRed;
                x = parent;
                continue;
            }
            // The far child must be red for the last rotation, so a red near child is rotated
            // outwards first.
            if (sibling->_right->_colour == Node::kBlack) {
                sibling->_left->_colour = Node::kBlack;
                sibling->_colour = Node::kRed;
                rotateRight(sibling);
                sibling = parent->_right;
            }
            // The sibling takes the parent's place and colour, the parent becomes the extra black
            // on x's side, and the far child turned black makes up for the sibling. Nothing is
            // short any more, and x = _root ends the loop.
            sibling->_colour = parent->_colour;
            parent->_colour = Node::kBlack;
            sibling->_right->_colour = Node::kBlack;
            rotateLeft(parent);
            x = _root;
        } else {
            Node* sibling = parent->_left;
            if (sibling->_colour == Node::kRed) {
                sibling->_colour = Node::kBlack;
                parent->_colour = Node::kRed;
                rotateRight(parent);
                sibling = parent->_left;
            }
            if (sibling->_left->_colour == Node::kBlack && sibling->_right->_colour == Node::kBlack) {
                sibling->_colour = Node::kRed;
                x = parent;
                continue;
            }
            if (sibling->_left->_colour == Node::kBlack) {
                sibling->_right->_colour = Node::kBlack;
                sibling->_colour = Node::kRed;
                rotateLeft(sibling);
                sibling = parent->_left;
            }
            sibling->_colour = parent->_colour;
            parent->_colour = Node::kBlack;
            sibling->_left->_colour = Node::kBlack;
            rotateRight(parent);
            x = _root;
        }
    }
    x->_colour = Node::kBlack;
}

RedBlackTree::Node* RedBlackTree::find(const Item& key) const {
    Node* at = _root;
    while (at != _nil) {
        const int comparison = key.compareTo(*at->_item);
        if (comparison == 0) {
            return at;
        }
        at = comparison < 0 ? at->_left : at->_right;
    }
    return _nil;
}

RedBlackTree::Item* RedBlackTree::lookup(int mode, const Item& key) const {
    // The nodes passed on the way down spare climbing back up: the last one the search went
    // right from is the nearest item below the key, the last one it went left from the
    // nearest above. They are also the predecessor and successor of a match without a left or
    // right subtree.
    Node* below = _nil;
    Node* above = _nil;
    Node* at = _root;
    while (at != _nil) {
        const int comparison = key.compareTo(*at->_item);
        if (comparison == 0) {
            break;
        }
        if (comparison < 0) {
            above = at;
            at = at->_left;
        } else {
            below = at;
            at = at->_right;
        }
    }
    Node* answer = _nil;
    if (at != _nil) {
        switch (mode) {
            case kPredecessor:
            case kPredecessorOfMatch:
                answer = at->_left != _nil ? maximum(at->_left) : below;
                break;
            case kSuccessor:
            case kSuccessorOfMatch:
                answer = at->_right != _nil ? minimum(at->_right) : above;
                break;
            case kExact:
            case kExactOrBelow:
            case kExactOrAbove:
                answer = at;
                break;
            default:
                break;
        }
    } else {
        // Example: with 20 at the root over 10 and 30, the key 25 leaves below at 20 and above at
        // 30. kPredecessor and kExactOrBelow give 20, kSuccessor and kExactOrAbove give 30, and
        // the other modes null.
        switch (mode) {
            case kPredecessor:
            case kExactOrBelow:
                answer = below;
                break;
            case kSuccessor:
            case kExactOrAbove:
                answer = above;
                break;
            default:
                break;
        }
    }
    return answer == _nil ? nullptr : answer->_item.get();
}

RedBlackTree::Item* RedBlackTree::first() const {
    return _root == _nil ? nullptr : minimum(_root)->_item.get();
}

RedBlackTree::Item* RedBlackTree::last() const {
    return _root == _nil ? nullptr : maximum(_root)->_item.get();
}

RedBlackTree::Node* RedBlackTree::minimum(Node* node) const {
    while (node->_left != _nil) {
        node = node->_left;
    }
    return node;
}

RedBlackTree::Node* RedBlackTree::maximum(Node* node) const {
    while (node->_right != _nil) {
        node = node->_right;
    }
    return node;
}

// An unknown order visits nothing. Nodes are read again after a visit, so visit must not remove
// items or change how they compare.
void RedBlackTree::walk(int order, void* argument) {
    switch (order) {
        case kPreOrder:
        case kInOrder:
        case kPostOrder:
            walkDepthFirst(order, _root, 0, argument);
            break;
        case kLevelOrder:
            walkLevels(argument);
            break;
        default:
            break;
    }
}

void RedBlackTree::walkDepthFirst(int order, Node* node, int depth, void* argument) {
    if (node == _nil) {
        return;
    }
    if (order == kPreOrder) {
        visit(order, *node->_item, depth, argument);
    }
    walkDepthFirst(order, node->_left, depth + 1, argument);
    if (order == kInOrder) {
        visit(order, *node->_item, depth, argument);
    }
    walkDepthFirst(order, node->_right, depth + 1, argument);
    if (order == kPostOrder) {
        visit(order, *node->_item, depth, argument);
    }
}

void RedBlackTree::walkLevels(void* argument) {
    if (_root == _nil) {
        return;
    }
    // Children wait behind the rest of their parent's level, so each level comes out from left to
    // right.
    std::queue<std::pair<Node*, int>> waiting;
    waiting.emplace(_root, 0);
    while (!waiting.empty()) {
        const auto [node, depth] = waiting.front();
        waiting.pop();
        visit(kLevelOrder, *node->_item, depth, argument);
        if (node->_left != _nil) {
            waiting.emplace(node->_left, depth + 1);
        }
        if (node->_right != _nil) {
            waiting.emplace(node->_right, depth + 1);
        }
    }
}

bool RedBlackTree::verify() const {
    // A sentinel with links left over from a removal is a fault of its own; the other checks
    // still run so that every fault is traced.
    bool valid = true;
    if (_nil->_parent != nullptr) {
        tracePrintf("Nil's parent is NOT NULL");
        valid = false;
    }
    if (_nil->_left != nullptr) {
        tracePrintf("Nil's left is NOT NULL");
        valid = false;
    }
    if (_nil->_right != nullptr) {
        tracePrintf("Nil's right is NOT NULL");
        valid = false;
    }
    if (_root == _nil) {
        return valid;
    }
    if (_root->_parent != _nil) {
        tracePrintf("Root up pointer not NIL");
        return false;
    }
    if (!verifyNodes(_root)) {
        return false;
    }
    bool balanced = true;
    blackHeight(_root, balanced);
    return valid && balanced;
}

bool RedBlackTree::verifyNodes(const Node* node) const {
    if (node == _nil) {
        return true;
    }
    if (node->_left == nullptr || node->_right == nullptr) {
        tracePrintf("Left or right is NULL");
        return false;
    }
    bool valid = true;
    if (node->_colour == Node::kRed &&
        (node->_left->_colour != Node::kBlack || node->_right->_colour != Node::kBlack)) {
        tracePrintf("Children of red node not both black, x = %" PRIxPTR, address(node));
        valid = false;
    }
    if (node->_left != _nil && node->_left->_parent != node) {
        tracePrintf("x->left->up != x, x = %" PRIxPTR, address(node));
        valid = false;
    }
    if (node->_right != _nil && node->_right->_parent != node) {
        tracePrintf("x->right->up != x, x = %" PRIxPTR, address(node));
        valid = false;
    }
    // Both sides are walked before the results are joined, so a fault on the left does not hide
    // those on the right.
    const bool leftValid = verifyNodes(node->_left);
    const bool rightValid = verifyNodes(node->_right);
    return valid && leftValid && rightValid;
}

// Counts the black nodes from node down, the sentinel as 1. For a black root with two red leaves,
// each leaf gives 1 + 0 and the root 1 + 1 = 2. After a mismatch the left count goes on up, so
// ancestors may be traced as well.
int RedBlackTree::blackHeight(const Node* node, bool& balanced) const {
    if (node == _nil) {
        return 1;
    }
    const int left = blackHeight(node->_left, balanced);
    const int right = blackHeight(node->_right, balanced);
    if (left != right) {
        tracePrintf("Black count not equal on left & right, x = %" PRIxPTR, address(node));
        balanced = false;
    }
    return left + (node->_colour == Node::kBlack ? 1 : 0);
}

void RedBlackTree::onInsert(Node* /*node*/) {}

void RedBlackTree::onDelete(Node* /*node*/) {}

void RedBlackTree::onRotate(int /*direction*/, Node* /*down*/, Node* /*up*/) {}

void RedBlackTree::visit(int /*order*/, Item& /*item*/, int /*depth*/, void* /*argument*/) {}

}  // namespace foundation
