/*
 * Adds the program's own file, found by signature, to the Deskbar unless the named item is already
 * there, then posts itself a quit.
 */
#include "LullawayApp.h"

#include <AppDefs.h>
#include <Deskbar.h>
#include <Entry.h>
#include <Roster.h>

#include "LWReplicant.h"

LullawayApp::LullawayApp() : BApplication(LWReplicant::kSignature) {}

LullawayApp::~LullawayApp() = default;

void LullawayApp::ReadyToRun()
{
	BDeskbar deskbar;
	if (!deskbar.HasItem(LWReplicant::kItemName)) {
		entry_ref ref;
		be_roster->FindApp(LWReplicant::kSignature, &ref);
		deskbar.AddItem(&ref);
	}
	be_app->PostMessage(B_QUIT_REQUESTED);
}
