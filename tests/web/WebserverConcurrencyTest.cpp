// Many clients at once: requests run inline on an I/O thread or on workers, answers go out from either or wait
// on the connection's strand for a slow reader. Run under ThreadSanitizer by the test script.
#include <thread>
#include <vector>

#include "WebserverFixture.h"

TEST_F(WebserverTest, ParallelClientsEachGetTheirWholeAnswer) {
  Start("WorkerThreads=4");
  constexpr int kClients = 12, kRequests = 15;
  const size_t sizes[] = {10, 3000, 400000};  // the last one rarely fits into the socket at once
  std::vector<int> wrong(kClients, 0);
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int i = 0; i < kRequests; ++i) {
        const size_t size = sizes[(client + i) % 3];
        const std::string answer =
            RawRequest("GET /Test/?size=" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const size_t headEnd = answer.find("\r\n\r\n");
        if (headEnd == std::string::npos || answer.size() - headEnd - 4 != size) ++wrong[client];
      }
    });
  }
  for (auto& thread : clients) thread.join();
  for (int client = 0; client < kClients; ++client) EXPECT_EQ(wrong[client], 0) << "client " << client;
}
