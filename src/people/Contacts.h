#pragma once
// The contact store: one INI file per group, one section per contact (the
// section name is the contact's name and identity within its file). The
// main list "Contacts" is "Contacts.ini" in the Config folder; every other
// group G is "G.mcg" in the Contacts folder.

#include "base/IniFile.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

struct cContact {
    std::string Name;
    std::string NickName, Email, SecondaryEmail, HomePage;
    bool ShowOnContactPane = true;
    std::string HomeAddress, HomeStateOrProvince, HomeCountry, HomePhone, HomeFax, HomeMobile;
    std::string WorkCompany, WorkAddress, WorkStateOrProvince, WorkPhone, WorkFax, workPager;
    std::string BirthDate, Anniversary, ICQNumber;
    uint8_t Gender = 0;  // 0 unspecified, 1 male, 2 female
    std::string UseAccount, UseSignature;
    std::string Notes;  // real line breaks
};

inline constexpr char kMainGroup[] = "Contacts";

void ClearContact(cContact& c);
// Name, Email, HomePage and ShowOnContactPane; unless basicOnly every other
// key too. Missing keys read empty (or their default).
void ReadContact(const cIniFile& file, const std::string& name, bool basicOnly, cContact& c);
void ReadContactFromFile(const std::string& path, const std::string& name, bool basicOnly, cContact& c);
// Why a contact cannot be stored (a line break or NUL in its name or a
// field, or no name); empty when it can. Line breaks in Notes are stored.
std::string ContactProblem(const cContact& c);
// Writes every key into the section c.Name (created when missing). A contact
// with a problem is refused whole, with a message, and nothing is written.
bool WriteContact(const std::string& path, const cContact& c);
// Several contacts in one write of the file: all of them or, when one has a
// problem or the write fails, none.
bool WriteContacts(const std::string& path, const std::vector<cContact>& contacts);
// A new contact from a message's sender: the bare address and the display
// name (the address when there is none), control characters removed.
cContact ContactFromSender(std::string_view fromName, std::string_view fromAddress);
// A new contact: refused, with a message, when the file already holds a
// contact of that name (any case); nothing is overwritten.
bool AddContact(const std::string& path, const cContact& c);
// Replaces the first line "[old]" (any case) by "[new]". Refused, with a
// message, when another contact of the file already has the new name.
bool RenameContact(const std::string& path, const std::string& oldName, const std::string& newName);
bool DeleteContact(const std::string& path, const std::string& name);
bool ContactExists(const std::string& path, const std::string& name);
// Section names in file order, or sorted without regard to case (the menus).
std::vector<std::string> ContactNames(const std::string& path, bool sorted = false);
// Moves or copies a contact to another group's file; refused like AddContact
// when the target already holds the name.
bool CopyContact(const std::string& fromPath, const std::string& name, const std::string& toPath, bool move);

std::string GroupFile(const std::string& group);
std::vector<std::string> ListGroups();
// Refuses a name the group list holds (any case) with "A group with that
// name already exists!"; creates the group file empty.
bool AddGroup(const std::string& name);
bool DeleteGroup(const std::string& name);
bool RenameGroup(const std::string& oldName, const std::string& newName);

// What the group operations tell the windows that list groups (the main
// window's group selector, the address book).
struct cGroupListener {
    std::function<void(const std::string&)> Added;
    std::function<void(const std::string&)> Deleted;
    std::function<void(const std::string&, const std::string&)> Renamed;
};
void SetGroupListener(cGroupListener listener);

// A request to open a composition window for a new message.
struct cComposeRequest {
    std::string To;
    std::string Account;
    std::string Signature;
    bool ToGiven = false, AccountGiven = false, SignatureGiven = false;
};
using cComposeHandler = std::function<void(const cComposeRequest&)>;
void SetComposeHandler(cComposeHandler handler);

// The requests composition gets for a contact (to address, or its Email)
// and for whole groups (every Email, group by group, joined by ", ").
cComposeRequest ComposeToContactRequest(const std::string& name, const std::string& path, const std::string& address);
cComposeRequest ComposeToGroupsRequest(const std::vector<std::string>& groups);
void ComposeToContact(const std::string& name, const std::string& path, const std::string& address);
void ComposeToGroups(const std::vector<std::string>& groups);
// Opens the contact's home page through the desktop, when it has one.
void VisitContactHomePage(const std::string& name, const std::string& path);
