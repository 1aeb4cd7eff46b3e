// The fake network runs every node on one thread: a node waiting inside its loop (a connect, a call, with
// its own table lock held) runs the other nodes, which take theirs. The thread checker sees two nodes'
// locks taken in both orders and reports a possible deadlock, which cannot happen on one thread, and with
// real threads one node never takes another's lock. Read only when built with the thread checker.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:trv::test::FakeDatagramNetwork::runNodes\n";
}
