// The API endpoints' answers, made from the account as the service makes
// them. The caller holds the lock that guards the state.
#pragma once

#include "account.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace kdra_double {

struct api_state {
    account acc;
    unsigned next_transfer = 1; // the id of the next transfer is "N<this>"
    bool integer_sizes = false; // directdl sizes as integers, not strings
};

using endpoint = void (*)(api_state &, const httplib::Request &, httplib::Response &);

void account_info(api_state &st, const httplib::Request &req, httplib::Response &res);
void transfer_list(api_state &st, const httplib::Request &req, httplib::Response &res);
void item_listall(api_state &st, const httplib::Request &req, httplib::Response &res);
void folder_list(api_state &st, const httplib::Request &req, httplib::Response &res);
void item_details(api_state &st, const httplib::Request &req, httplib::Response &res);
void transfer_create(api_state &st, const httplib::Request &req, httplib::Response &res);
void transfer_directdl(api_state &st, const httplib::Request &req, httplib::Response &res);
void transfer_delete(api_state &st, const httplib::Request &req, httplib::Response &res);

} // namespace kdra_double
