#pragma once

#include <cstddef>
#include <memory>

namespace foundation {

// An ordered set of items in a red-black tree with a black sentinel node. Besides insert,
// find and remove it looks up the nearest item below or above a key, answers the first and
// last item, walks the items in four orders and checks itself.
//
// Subclasses keep data of their own up to date (subtree maxima of an interval tree, subtree
// sizes) through three hooks called at fixed moments: onInsert after a new node is linked in,
// onDelete with the node taken out of the tree, onRotate after every rotation, in insertion
// and removal alike. A value that depends only on a node's item and its children's values
// stays right when onInsert and onDelete recompute it from the given node up to the root and
// onRotate recomputes the lower node, then the upper one.
//
// The tree owns its items from insertion on and destroys each when it drops it (on removal,
// clear and destruction). Removal moves items between nodes, so a node is never a stable
// handle on an item; an Item* answered by a lookup stays valid until that item is removed.
// Not safe for concurrent use; copying makes no sense and is disabled.
class RedBlackTree {
public:
    // An element of the tree, compared with others of its kind. Releasing an item destroys it.
    class Item {
    public:
        virtual ~Item() = default;
        // Negative, zero or positive as this item lies before, at or after other.
        virtual int compareTo(const Item& other) const = 0;
    };

    // One node: its links, colour and item. Hooks read it; only the tree changes it. The
    // sentinel is the one node without an item.
    class Node {
    public:
        static constexpr int kRed = 0;
        static constexpr int kBlack = 1;

        Node* parent() const { return _parent; }
        Node* left() const { return _left; }
        Node* right() const { return _right; }
        int colour() const { return _colour; }
        Item* item() const { return _item.get(); }

    private:
        friend class RedBlackTree;
        friend struct RedBlackTreeSurgery;  // tests that damage a tree to see verify find it

        Node* _parent = nullptr;
        Node* _left = nullptr;
        Node* _right = nullptr;
        int _colour = kBlack;
        std::unique_ptr<Item> _item;
    };

    // Lookup modes: which item a lookup answers when the key is present or absent.
    static constexpr int kPredecessor = 0;         // predecessor of the match | largest below
    static constexpr int kSuccessor = 1;           // successor of the match | smallest above
    static constexpr int kExact = 2;               // the match | none
    static constexpr int kExactOrBelow = 3;        // the match | largest below
    static constexpr int kExactOrAbove = 4;        // the match | smallest above
    static constexpr int kSuccessorOfMatch = 5;    // successor of the match | none
    static constexpr int kPredecessorOfMatch = 6;  // predecessor of the match | none

    // Walk orders; the order is handed to visit with each item.
    static constexpr int kPreOrder = 0;
    static constexpr int kInOrder = 1;
    static constexpr int kPostOrder = 2;
    static constexpr int kLevelOrder = 3;  // breadth-first, left child before right

    static constexpr int kRotateLeft = 0;
    static constexpr int kRotateRight = 1;

    RedBlackTree();
    virtual ~RedBlackTree();
    RedBlackTree(const RedBlackTree&) = delete;
    RedBlackTree& operator=(const RedBlackTree&) = delete;

    // Destroys every item (left subtree, right subtree, then the node's own) and empties the
    // tree. Hooks are not called.
    void clear();
    // Adds the item unless one comparing equal is present, in which case the given item is
    // destroyed and the tree stays as it was. Answers whether the key is in the tree
    // afterwards: true, except for a null item.
    bool insert(std::unique_ptr<Item> item);
    bool contains(const Item& key) const;
    // Removes and destroys the item comparing equal to key; false when there is none. key
    // may be that very item.
    bool remove(const Item& key);
    // The item the mode selects for key, or null (also for an unknown mode or an empty tree).
    // Comparisons ask the key: key.compareTo(item).
    Item* lookup(int mode, const Item& key) const;
    Item* first() const;
    Item* last() const;
    // Calls visit for every item in the given order, with its depth (0 at the root); an
    // unknown order visits nothing. visit must not change the tree.
    void walk(int order, void* argument);
    std::size_t count() const { return _count; }

    // Whether the links, colours and black heights obey the rules; every fault found is traced.
    virtual bool verify() const;

protected:
    virtual void onInsert(Node* node);
    // node is out of the tree already and carries the item being removed, which is destroyed
    // after the call; its parent link still names the node it hung from.
    virtual void onDelete(Node* node);
    // down is the node that moved down, up the node that took its place.
    virtual void onRotate(int direction, Node* down, Node* up);
    virtual void visit(int order, Item& item, int depth, void* argument);

    Node* root() const { return _root; }
    bool isNil(const Node* node) const { return node == _nil; }

private:
    Node* find(const Item& key) const;
    Node* minimum(Node* node) const;
    Node* maximum(Node* node) const;
    void rotateLeft(Node* node);
    void rotateRight(Node* node);
    void insertFixup(Node* node);
    void removeNode(Node* z);
    void removeFixup(Node* x);
    void destroy(Node* node);
    void walkDepthFirst(int order, Node* node, int depth, void* argument);
    void walkLevels(void* argument);
    bool verifyNodes(const Node* node) const;
    int blackHeight(const Node* node, bool& balanced) const;

    Node _sentinel;
    Node* const _nil = &_sentinel;
    Node* _root = _nil;
    std::size_t _count = 0;
};

}  // namespace foundation
