#pragma once

#include <functional>
#include <memory>

#include "foundation/RedBlackTree.h"

namespace dialogs {

// An interval tree on the red-black tree: every element holds low, high and max, the largest
// high of its subtree, kept by the base's hooks through insertion, removal and rotation. T needs
// compareTo-free ordering through lessThan and greaterThan (Time, Date, DateTime). Elements are
// ordered by low, then high; an element equal in both is not inserted twice.
template <class T>
class IntervalTree : public foundation::RedBlackTree {
public:
    // low, high, max and the element's depth (0 at the root).
    using Visitor = std::function<void(const T& low, const T& high, const T& max, int depth)>;

    class Element final : public Item {
    public:
        Element(const T& lowValue, const T& highValue) : low(lowValue), high(highValue), max(highValue) {}
        int compareTo(const Item& other) const override {
            const auto& that = static_cast<const Element&>(other);
            if (low.lessThan(that.low))
                return -1;
            if (low.greaterThan(that.low))
                return 1;
            if (high.lessThan(that.high))
                return -1;
            if (high.greaterThan(that.high))
                return 1;
            return 0;
        }
        T low;
        T high;
        T max;
    };

    bool insert(const T& low, const T& high) {
        return RedBlackTree::insert(std::make_unique<Element>(low, high));
    }
    bool remove(const T& low, const T& high) { return RedBlackTree::remove(Element(low, high)); }
    void walk(int order, const Visitor& visitor) {
        RedBlackTree::walk(order, const_cast<Visitor*>(&visitor));
    }

    // The red-black rules, then the root's max against the largest high of the whole tree.
    bool verify() const override {
        if (!RedBlackTree::verify()) {
            return false;
        }
        if (isNil(root())) {
            return true;
        }
        const T largest = largestHigh(root());
        return element(root()).max.equals(largest);
    }

protected:
    void onInsert(Node* node) override { updateUpwards(node); }
    // The element was spliced out; the node it hung from and every ancestor lose it.
    void onDelete(Node* node) override { updateUpwards(node->parent()); }
    void onRotate(int, Node* down, Node* up) override {
        update(down);
        update(up);
    }
    void visit(int, Item& item, int depth, void* argument) override {
        const auto& value = static_cast<const Element&>(item);
        (*static_cast<Visitor*>(argument))(value.low, value.high, value.max, depth);
    }

    static Element& element(const Node* node) { return *static_cast<Element*>(node->item()); }

private:
    void update(Node* node) {
        if (node == nullptr || isNil(node) || node->item() == nullptr) {
            return;
        }
        Element& own = element(node);
        own.max = own.high;
        for (const Node* child : {node->left(), node->right()}) {
            if (child != nullptr && !isNil(child) && element(child).max.greaterThan(own.max)) {
                own.max = element(child).max;
            }
        }
    }
    void updateUpwards(Node* node) {
        for (; node != nullptr && !isNil(node); node = node->parent()) {
            update(node);
        }
    }
    T largestHigh(const Node* node) const {
        T largest = element(node).high;
        for (const Node* child : {node->left(), node->right()}) {
            if (!isNil(child)) {
                const T below = largestHigh(child);
                if (below.greaterThan(largest))
                    largest = below;
            }
        }
        return largest;
    }
};

}  // namespace dialogs
