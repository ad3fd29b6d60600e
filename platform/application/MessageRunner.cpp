/*
 * Ties a repeated message to the lifetime of an object: construction adds a runner to the
 * TimerService and destruction removes it. The other methods pass the stored token on to the
 * service, but only if construction succeeded, and otherwise return its error. StartSending needs
 * no object, as the service drops that runner itself after its last post.
 */
#include <MessageRunner.h>

#include <platform/RunnerFaults.h>

#include "TimerService.h"

namespace platform {

void FailNextRunners(int32 count)
{
	TimerService::Get().FailNextRunners(count);
}

} // namespace platform

BMessageRunner::BMessageRunner(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
{
	_Init(target, message, interval, count);
}

BMessageRunner::BMessageRunner(
    BMessenger target, const BMessage& message, bigtime_t interval, int32 count)
{
	_Init(target, &message, interval, count);
}

void BMessageRunner::_Init(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
{
	// A count of zero would send nothing and is refused, while a negative one passes and means no
	// end.
	if (message == nullptr || interval <= 0 || count == 0) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	// The result is either a token or a negative error code.
	int32 token = platform::TimerService::Get().Add(target, *message, interval, count);
	if (token < 0) {
		fInitStatus = token;
		return;
	}
	fToken = token;
	fInitStatus = B_OK;
}

BMessageRunner::~BMessageRunner()
{
	if (fToken >= 0)
		platform::TimerService::Get().Remove(fToken);
}

status_t BMessageRunner::SetInterval(bigtime_t interval)
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	return platform::TimerService::Get().SetInterval(fToken, interval);
}

status_t BMessageRunner::SetCount(int32 count)
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	return platform::TimerService::Get().SetCount(fToken, count);
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	return platform::TimerService::Get().GetInfo(fToken, interval, count);
}

status_t BMessageRunner::StartSending(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
{
	// Unlike the constructors, this refuses a negative count: the token is not handed out, so
	// nobody could stop an endless runner.
	if (message == nullptr || interval <= 0 || count <= 0)
		return B_BAD_VALUE;
	int32 token = platform::TimerService::Get().Add(target, *message, interval, count, true);
	return token < 0 ? token : B_OK;
}
