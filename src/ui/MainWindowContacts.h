#pragma once
// The main window's commands that open the address book, the contact
// dialogs and the rule dialogs, and the contact pane's part in keeping the
// contact windows in step.

#include "ui/RuleDialogs.h"

class TfrmMain;

// Follows group changes and contact file writes made anywhere.
void FollowContactEvents(TfrmMain& w);
void OpenAddressBookFromMain();
void AddContactFromPane(TfrmMain& w);
void AddSenderToAddressBook(TfrmMain& w);
void ContactPaneProperties(TfrmMain& w);
void RenameContactInPane(TfrmMain& w);
void RuleFromContact(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse);
void RuleFromMessage(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse);
void BlockSenderOfMessage(TfrmMain& w);
void ManageRules(TfrmMain& w, bool outgoing, const cBrowseMailboxFn& browse);
