/*
 * Links two kinds of objects through raw pointers kept in a list on each side. A notification
 * walks the observers in the order of adding, and each destructor takes its object out of the
 * lists of its partners. The two add calls fill only their own side, so a link that both
 * destructors can undo needs addObserver on the one object and addObservable on the other.
 */
#include "gui/dialogs/Observable.h"

#include <algorithm>

#include "core/Trace.h"

Observable::~Observable() {
  std::vector<ObserverT*> observers;
  // The list is moved out first: a call back into removeObserver then works on an empty member and
  // cannot disturb this walk.
  observers.swap(observers_);
  for (ObserverT* observer : observers)
    if (observer != nullptr) observer->removeObservable(this);
}

void Observable::addObserver(ObserverT* observer) {
  TRACE_SCOPE("addObserver");
  TRACE("this=%#lx, obs(%#lx)", reinterpret_cast<unsigned long>(this), reinterpret_cast<unsigned long>(observer));
  observers_.push_back(observer);
}

void Observable::removeObserver(ObserverT* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Observable::notifyObservers() {
  TRACE_SCOPE("notifyObservers");
  // The count is read again each step: an observer may add observers.
  for (size_t i = 0; i < observers_.size(); ++i) {
    ObserverT* observer = observers_[i];
    TRACE("this=%#lx, observers[%d](%#lx)", reinterpret_cast<unsigned long>(this), static_cast<int>(i),
          reinterpret_cast<unsigned long>(observer));
    if (observer != nullptr) observer->update(this);
  }
}

ObserverT::~ObserverT() {
  std::vector<Observable*> observables;
  observables.swap(observables_);
  for (Observable* observable : observables)
    if (observable != nullptr) observable->removeObserver(this);
}

void ObserverT::addObservable(Observable* observable) {
  TRACE_SCOPE("addObservable");
  TRACE("this=%#lx, obs=%#lx", reinterpret_cast<unsigned long>(this), reinterpret_cast<unsigned long>(observable));
  observables_.push_back(observable);
}

void ObserverT::removeObservable(Observable* observable) {
  observables_.erase(std::remove(observables_.begin(), observables_.end(), observable), observables_.end());
}
