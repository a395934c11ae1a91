#pragma once
// The observer pattern of the dialogs: an observable keeps its observers,
// an observer the observables it watches; either side detaches the other
// when it goes.
#include <vector>

class ObserverT;

class Observable {
 public:
  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  virtual ~Observable();

  // Appends, also when the observer is listed already.
  void addObserver(ObserverT* observer);
  // Each observer's update; observers added during the walk are told too.
  void notifyObservers();
  // Drops the observer from the list (every time it is listed).
  void removeObserver(ObserverT* observer);
  int observerCount() const { return static_cast<int>(observers_.size()); }

 private:
  std::vector<ObserverT*> observers_;
};

class ObserverT {
 public:
  ObserverT() = default;
  ObserverT(const ObserverT&) = delete;
  ObserverT& operator=(const ObserverT&) = delete;
  virtual ~ObserverT();

  virtual void update(Observable* observable) = 0;
  void addObservable(Observable* observable);
  // The observable is gone: it leaves this observer's list.
  void removeObservable(Observable* observable);

 private:
  std::vector<Observable*> observables_;
};
