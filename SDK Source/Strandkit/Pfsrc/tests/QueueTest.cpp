/*
 * Tests the kit's message queue: blocking when full, polling and time-outs, order and lengths,
 * many threads at once, deletion under blocked receivers, and fatal misuse. Tests that need a
 * thread to be blocked poll the waiting counts of WatchedQueue instead of relying on a delay.
 * Messages are copied into the caller's buffer, and the result of receive is their length,
 * NO_MESSAGE, or 0 when the queue was deleted.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "Pfsrc/SKQueue.h"

namespace {

class WatchedQueue : public SKQueue {
public:
    using SKQueue::SKQueue;
    // sk_msgq_waiting fills in both counts, so the one not wanted still needs a variable.
    int receivers()
    {
        int r = 0, s = 0;
        sk_msgq_waiting(record, &r, &s);
        return r;
    }
    int senders()
    {
        int r = 0, s = 0;
        sk_msgq_waiting(record, &r, &s);
        return s;
    }
};

std::string take(SKQueue& q, int timeout = SK_INFINITE)
{
    // 16 bytes are enough for the queues passed here, whose messages are at most 8 bytes long; too
    // small a buffer would end the process.
    char buffer[16];
    int n = q.receive(buffer, sizeof buffer, timeout);
    return n == SKQueue::NO_MESSAGE ? "<none>" : std::string(buffer, static_cast<size_t>(n));
}

TEST(Queue, AFullQueueBlocksTheSenderUntilAReceive)
{
    WatchedQueue q(2, 8);
    EXPECT_EQ(0, q.send("11111111", 8));
    EXPECT_EQ(0, q.send("22222222", 8));
    std::atomic<bool> sent{false};
    SKThread* sender = new FunctionThread([&] {
        q.send("33333333", 8);
        sent = true;
    });
    sender->start();
    // Once the sender counts as blocked, the check that sent is still false no longer depends on
    // timing.
    waitUntil([&] { return q.senders() == 1; });
    EXPECT_FALSE(sent.load());
    EXPECT_EQ("11111111", take(q));
    // The first take freed a place; the join makes sure that the third message is stored before
    // the queue is read further.
    EXPECT_EQ(0, sender->join());
    EXPECT_EQ("22222222", take(q));
    EXPECT_EQ("33333333", take(q));
}

TEST(Queue, PollAndTimeOutAnswerNoMessage)
{
    SKQueue q(2, 8);
    char buffer[8];
    EXPECT_EQ(SKQueue::NO_MESSAGE, q.receive(buffer, 8, 0));
    EXPECT_EQ(SKQueue::NO_MESSAGE, q.receive(buffer, 8, 10));
    q.send("ab", 2);
    EXPECT_EQ(2, q.receive(buffer, 8, 0));
}

TEST(Queue, MessagesKeepTheirLengthsAndOrderAcrossTheWrap)
{
    // Eight messages pass through three places, two per round, so the places are reused at
    // shifting positions. Lengths run from 1 to 8 and letters from a to h, so a stale length or a
    // swapped message shows.
    SKQueue q(3, 8);
    std::vector<std::string> sent, received;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 2; ++i) {
            std::string m(static_cast<size_t>(1 + (round * 2 + i) % 8), static_cast<char>('a' + round * 2 + i));
            q.send(m.data(), static_cast<int>(m.size()));
            sent.push_back(m);
        }
        received.push_back(take(q, 0));
        received.push_back(take(q, 0));
    }
    EXPECT_EQ(sent, received);
}

TEST(Queue, ManySendersAndReceiversLoseNothing)
{
    SKQueue q(4, sizeof(int));
    constexpr int kPerSender = 500;
    std::atomic<long> sum{0};
    std::vector<SKThread*> threads;
    for (int s = 0; s < 3; ++s)
        threads.push_back(new FunctionThread([&q, s] {
            for (int i = 1; i <= kPerSender; ++i) {
                // Gives each message its own value: senders 0, 1 and 2 send 1 to 500, 501 to 1000
                // and 1001 to 1500, which add up to 1500 * 1501 / 2 = 1125750.
                int v = s * kPerSender + i;
                q.send(&v, sizeof v);
            }
        }));
    for (int r = 0; r < 3; ++r)
        threads.push_back(new FunctionThread([&] {
            // Three receivers take 500 each, exactly what is sent, so a lost message would leave
            // one of them waiting for ever.
            for (int i = 0; i < kPerSender; ++i) {
                int v = 0;
                EXPECT_EQ(static_cast<int>(sizeof v), q.receive(&v, sizeof v, SK_INFINITE));
                sum += v;
            }
        }));
    for (SKThread* t : threads) t->start();
    for (SKThread* t : threads) t->join();
    const long n = 3 * kPerSender;
    EXPECT_EQ(n * (n + 1) / 2, sum.load());
}

// Several receivers blocked at the deletion each return 0, and the deletion
// waits until all of them have left the queue's memory.
TEST(Queue, DeletionReleasesEveryBlockedReceiver)
{
    WatchedQueue* q = new WatchedQueue(2, 8);
    std::atomic<int> zeros{0};
    std::vector<SKThread*> receivers;
    for (int i = 0; i < 4; ++i) {
        receivers.push_back(new FunctionThread([&zeros, q, i] {
            char buffer[8];
            // Odd threads wait without limit and even ones with a long limit, so deletion is
            // tested on both kinds of wait.
            if (q->receive(buffer, 8, i % 2 ? SK_INFINITE : 60000) == 0) ++zeros;
        }));
        receivers.back()->start();
    }
    // All four must be inside receive before the deletion, or a late one would call into a deleted
    // queue.
    waitUntil([&] { return q->receivers() == 4; });
    delete q;
    for (SKThread* t : receivers) EXPECT_EQ(0, t->join());
    EXPECT_EQ(4, zeros.load());
}

TEST(QueueDeathTest, MisuseEndsTheProcess)
{
    useThreadsafeDeathTests();
    EXPECT_DEATH(SKQueue(0, 8), "^invalid!! SKQueue\\.cpp:[0-9]+ SKQueue::SKQueue: invalid args\n$");
    EXPECT_DEATH(SKQueue(2, -1), "^invalid!! SKQueue\\.cpp:[0-9]+ SKQueue::SKQueue: invalid args\n$");
    // One length below and one above the allowed 1 to 8. As empty messages are refused, a 0 from
    // receive can only mean deletion.
    for (int length : {0, 9}) {
        EXPECT_DEATH(
            {
                SKQueue q(2, 8);
                q.send("123456789", length);
            },
            "^invalid!! SKQueue\\.cpp:[0-9]+ SKQueue::send: invalid length\n$");
    }
    EXPECT_DEATH(
        {
            SKQueue q(2, 8);
            q.send("12345678", 8);
            char small[4];
            q.receive(small, 4, 0);
        },
        "^invalid!! SKQueue\\.cpp:[0-9]+ SKQueue::receive: buffer too small\n$");
    // The queue holds one message, so the second send blocks. The report comes from that send on
    // the sender's thread, not from the delete.
    EXPECT_DEATH(
        {
            WatchedQueue* q = new WatchedQueue(1, 8);
            q->send("x", 1);
            SKThread* sender = new FunctionThread([q] { q->send("y", 1); });
            sender->start();
            waitUntil([&] { return q->senders() == 1; });
            delete q;
            sender->join();
        },
        "^invalid!! SKQueue\\.cpp:[0-9]+ SKQueue::send: deleted SKQueue\n$");
}

} // namespace
