#pragma once
// Reports the moment the network comes up: from not alive to alive, including the first reading.
namespace session {

class NetworkWatch {
 public:
  bool CameUp(bool alive) {
    const bool came_up = alive && !up_;
    up_ = alive;
    return came_up;
  }

 private:
  bool up_ = false;
};

}  // namespace session
