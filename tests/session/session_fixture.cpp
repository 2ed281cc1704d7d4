#include "session_fixture.h"

#include <stdexcept>

#include "config/client_config.h"

namespace session::testing {

SessionFixture::~SessionFixture() {
  Release();  // a held request must not keep the web stub's thread, nor the session, waiting
  session.reset();
}

void SessionFixture::Start(bool autotask) {
  WriteConfig(autotask);
  config::ClientConfig config;
  if (config::LoadConfig(config, ConfigPath()) != 0) throw std::logic_error("the test's configuration does not load");
  if (probe) services.segment.probe = probe;
  // A run without a probe of the test's own would open real echo sockets here.
  if (!services.segment.probe) throw std::logic_error("the session's runs need a probe of the test's own");
  session = std::make_unique<ClientSession>(loop, services, observer);
  session->Start(std::move(config));
  loop.DrainPosted();
}

bool SessionFixture::Await(const std::function<bool()>& done) { return loop.RunUntil(done); }

}  // namespace session::testing
