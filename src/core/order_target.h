#pragma once
// The order target of the calling thread: the target that single-target work (an orders database's reads and
// writes, the facade's closing and account queries) acts on while a scope selects it. It lives in the base library
// so that every layer that selects a target and every layer that reads it share one value; the IB target facade's
// target_scope is this scope. 0 on every new thread and outside every scope.
namespace core {

int order_target();

// Selects the target for the life of the scope and puts the previous one back at its end; scopes nest.
class order_target_scope {
public:
    explicit order_target_scope(int target_id);
    ~order_target_scope();
    order_target_scope(const order_target_scope&) = delete;
    order_target_scope& operator=(const order_target_scope&) = delete;

private:
    int saved_;
};

}  // namespace core
