// Working memory of the item orderings, kept from group to group.
//
// Ordering a group needs arrays in proportion to its size. One workspace,
// owned by whoever orders the groups of a run (request building), lends them
// to every ordering of that run, so that a group allocates only when it is
// larger than every group before it. A workspace serves one ordering at a
// time; nothing of it outlives its owner.
#pragma once

#include <memory>

class OrderingWorkspace {
 public:
  OrderingWorkspace();
  ~OrderingWorkspace();
  OrderingWorkspace(const OrderingWorkspace &) = delete;
  OrderingWorkspace &operator=(const OrderingWorkspace &) = delete;

  // The parts, each defined beside the code that uses it: the sorts of
  // ordering.cpp, the class orders of exchange_order.cpp and the tangled
  // passes of tangled_order.cpp.
  struct Sorts;
  struct Exchange;
  struct Tangles;

  Sorts &sorts() { return *sorts_; }
  Exchange &exchange() { return *exchange_; }
  Tangles &tangles() { return *tangles_; }

  // Each part's maker and remover, beside its definition.
  static Sorts *make_sorts();
  static void remove(Sorts *part);
  static Exchange *make_exchange();
  static void remove(Exchange *part);
  static Tangles *make_tangles();
  static void remove(Tangles *part);

 private:
  template <class Part>
  struct Remover {
    void operator()(Part *part) const { remove(part); }
  };
  std::unique_ptr<Sorts, Remover<Sorts>> sorts_;
  std::unique_ptr<Exchange, Remover<Exchange>> exchange_;
  std::unique_ptr<Tangles, Remover<Tangles>> tangles_;
};
