/*
 * Queues calls per client and hands them out round by round, while a second queue mirrors the
 * connection's write queue one entry per message. Take() admits a call or turns it away, Next()
 * gives out the one whose turn it is, and Follow() charges growth of the write queue to a client
 * and strikes sent messages off the front. A name stands in fTurns exactly once while its client
 * has calls waiting, and the client's entry lives until nothing is waiting or unsent.
 */
#include "ClientShares.h"

#include <utility>

namespace platform::dbus {

ClientShares::Verdict ClientShares::Take(Message call, const std::string& client, bigtime_t now)
{
	auto unread = fUnread.find(client);
	if (unread != fUnread.end() && now >= unread->second) {
		fUnread.erase(unread);
		unread = fUnread.end();
	}
	auto found = fClients.find(client);
	bool known = found != fClients.end();
	// The client limit applies to unknown names alone: with 128 clients known, a call from one of
	// them still goes on to the checks below.
	if (unread != fUnread.end() || (!known && fClients.size() >= kMaxClients) ||
	    fUnsent.size() >= kMaxUnsent) {
		fDropped++;
		return Verdict::kDropped;
	}
	if (fWaiting >= kMaxWaiting ||
	    (known && (found->second.waiting.size() >= kMaxWaitingPerClient ||
	                  found->second.unsent >= kMaxUnsentPerClient))) {
		fRefused++;
		return Verdict::kRefused;
	}
	if (!known)
		found = fClients.emplace(client, Client()).first;
	// The name joins the round with its first waiting call only. A second entry would give the
	// client two calls a round and later bring Next() to an empty queue.
	if (found->second.waiting.empty())
		fTurns.push_back(client);
	found->second.waiting.push_back(std::move(call));
	fWaiting++;
	return Verdict::kQueued;
}

Message ClientShares::Next(std::string* client)
{
	if (fTurns.empty())
		return Message();
	std::string next = std::move(fTurns.front());
	fTurns.pop_front();
	// Neither the lookup nor front() is checked, because a name in fTurns implies an entry with a
	// call waiting.
	auto found = fClients.find(next);
	Message call = std::move(found->second.waiting.front());
	found->second.waiting.pop_front();
	fWaiting--;
	// Back at the end of the round while it has more.
	if (!found->second.waiting.empty())
		fTurns.push_back(next);
	else
		_ForgetIfIdle(found);
	*client = std::move(next);
	return call;
}

void ClientShares::Follow(uint64_t queued, const std::string* client)
{
	while (fUnsent.size() > queued) {
		auto found = fUnsent.front().empty() ? fClients.end() : fClients.find(fUnsent.front());
		fUnsent.pop_front();
		if (found != fClients.end()) {
			found->second.unsent--;
			_ForgetIfIdle(found);
		}
	}
	if (fUnsent.size() >= queued)
		return;
	// What is for a client that cannot be known any more is for nobody.
	auto found = fClients.end();
	if (client != nullptr) {
		found = fClients.find(*client);
		if (found == fClients.end() && fClients.size() < kMaxClients)
			found = fClients.emplace(*client, Client()).first;
	}
	// If the queue grew from 5 to 7 during a client's call, two entries get its name and its
	// unsent count rises by 2.
	while (fUnsent.size() < queued) {
		if (found != fClients.end()) {
			fUnsent.push_back(found->first);
			found->second.unsent++;
		} else {
			fUnsent.emplace_back();
		}
	}
}

void ClientShares::MarkUnread(const std::string& client, bigtime_t until)
{
	// A client already marked just gets the new time, so nothing is evicted for it. The "oldest"
	// mark is the one that runs out first.
	if (fUnread.count(client) == 0 && fUnread.size() >= kMaxClients) {
		auto oldest = fUnread.begin();
		for (auto mark = fUnread.begin(); mark != fUnread.end(); ++mark) {
			if (mark->second < oldest->second)
				oldest = mark;
		}
		fUnread.erase(oldest);
	}
	fUnread[client] = until;
}

bool ClientShares::Unread(const std::string& client, bigtime_t now) const
{
	auto mark = fUnread.find(client);
	return mark != fUnread.end() && now < mark->second;
}

size_t ClientShares::UnsentTo(const std::string& client) const
{
	auto found = fClients.find(client);
	return found == fClients.end() ? 0 : found->second.unsent;
}

void ClientShares::Clear()
{
	fClients.clear();
	fUnread.clear();
	fTurns.clear();
	fUnsent.clear();
	fWaiting = 0;
}

void ClientShares::_ForgetIfIdle(std::unordered_map<std::string, Client>::iterator client)
{
	if (client->second.waiting.empty() && client->second.unsent == 0)
		fClients.erase(client);
}

} // namespace platform::dbus
