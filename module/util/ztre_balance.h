// The rebalancing step of the module's AVL trees, written once over the way a
// tree stores its links: ztrebld's plain child pointers and the design
// code's threaded links (where a missing child is a thread) both restore a
// node through it.
//
// Links supplies, for its Node type:
//   child(n, side)            the real child on that side (-1 left, +1 right);
//   set_child(n, side, c)     link c in as the real child on that side;
//   take_inner(n, side, c)    n's link on that side becomes c's link on the
//                             other side (c being n's child moving up), which
//                             a threaded tree turns into a thread to c when
//                             c has no child there.
#pragma once
#include <cstdint>

namespace ztre_balance {

template <class Links, class Node>
Node* rotate(Node* n, int side) {
  Node* c = Links::child(n, side);
  Links::take_inner(n, side, c);
  Links::set_child(c, -side, n);
  return c;
}

// Restores a node two levels heavier on `side`; returns the subtree's new top
// and says whether the subtree kept its height (only after a deletion, when
// the heavy child was even).
template <class Links, class Node>
Node* restore(Node* n, int side, bool* height_kept) {
  const auto lean = static_cast<int16_t>(side);
  Node* c = Links::child(n, side);
  *height_kept = false;
  if (c->balance != -lean) {
    Node* top = rotate<Links>(n, side);
    if (c->balance == 0) {
      n->balance = lean;
      c->balance = static_cast<int16_t>(-lean);
      *height_kept = true;
    } else {
      n->balance = 0;
      c->balance = 0;
    }
    return top;
  }
  Node* g = Links::child(c, -side);
  Links::set_child(n, side, rotate<Links>(c, -side));
  Node* top = rotate<Links>(n, side);
  n->balance = static_cast<int16_t>(g->balance == lean ? -lean : 0);
  c->balance = static_cast<int16_t>(g->balance == -lean ? lean : 0);
  g->balance = 0;
  return top;
}

}  // namespace ztre_balance
