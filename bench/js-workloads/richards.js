// A Richards-style operating-system simulation: an idle task, a worker, two
// handlers and two devices pass packets through a priority scheduler. Prints
// the queue and hold counts of several runs.
var out = typeof print === "function" ? print : console.log;

var ID_IDLE = 0, ID_WORK = 1, ID_HANDLER_A = 2, ID_HANDLER_B = 3, ID_DEV_A = 4, ID_DEV_B = 5;
var KIND_DEVICE = 0, KIND_WORK = 1;
var DATA_SIZE = 4;

function Packet(link, id, kind) {
  this.link = link;
  this.id = id;
  this.kind = kind;
  this.a1 = 0;
  this.a2 = [];
  for (var i = 0; i < DATA_SIZE; i++) this.a2.push(0);
}
Packet.prototype.addTo = function (queue) {
  this.link = null;
  if (queue === null) return this;
  var next = queue;
  while (next.link !== null) next = next.link;
  next.link = this;
  return queue;
};

// Task states: a packet is waiting, the task is waiting, or held.
function Tcb(link, id, priority, queue, task) {
  this.link = link;
  this.id = id;
  this.priority = priority;
  this.queue = queue;
  this.task = task;
  this.packetPending = queue !== null;
  this.waiting = false;
  this.held = false;
}
Tcb.prototype.isHeldOrSuspended = function () {
  return this.held || (!this.packetPending && this.waiting);
};
Tcb.prototype.markRunnable = function () {
  this.packetPending = true;
  this.waiting = false;
};
Tcb.prototype.run = function () {
  var packet = null;
  if (this.waiting && this.packetPending) {
    packet = this.queue;
    this.queue = packet.link;
    this.packetPending = this.queue !== null;
    this.waiting = false;
  }
  return this.task.run(packet);
};
Tcb.prototype.checkPriorityAdd = function (current, packet) {
  if (this.queue === null) {
    this.queue = packet;
    this.packetPending = true;
    this.waiting = false;
    if (this.priority > current.priority) return this;
  } else {
    this.queue = packet.addTo(this.queue);
  }
  return current;
};

function Scheduler() {
  this.queueCount = 0;
  this.holdCount = 0;
  this.blocks = [];
  for (var i = 0; i < 6; i++) this.blocks.push(null);
  this.list = null;
  this.current = null;
  this.currentId = 0;
}
Scheduler.prototype.addTask = function (id, priority, queue, task) {
  this.current = new Tcb(this.list, id, priority, queue, task);
  this.list = this.current;
  this.blocks[id] = this.current;
};
Scheduler.prototype.schedule = function () {
  this.current = this.list;
  while (this.current !== null) {
    if (this.current.isHeldOrSuspended()) {
      this.current = this.current.link;
    } else {
      this.currentId = this.current.id;
      this.current = this.current.run();
    }
  }
};
Scheduler.prototype.release = function (id) {
  var tcb = this.blocks[id];
  if (tcb === null) return tcb;
  tcb.held = false;
  return tcb.priority > this.current.priority ? tcb : this.current;
};
Scheduler.prototype.holdCurrent = function () {
  this.holdCount++;
  this.current.held = true;
  return this.current.link;
};
Scheduler.prototype.suspendCurrent = function () {
  this.current.waiting = true;
  return this.current;
};
Scheduler.prototype.queue = function (packet) {
  var t = this.blocks[packet.id];
  if (t === null) return t;
  this.queueCount++;
  packet.link = null;
  packet.id = this.currentId;
  return t.checkPriorityAdd(this.current, packet);
};

function IdleTask(scheduler, seed, count) {
  this.scheduler = scheduler;
  this.seed = seed;
  this.count = count;
}
IdleTask.prototype.run = function () {
  this.count--;
  if (this.count === 0) return this.scheduler.holdCurrent();
  if ((this.seed & 1) === 0) {
    this.seed = this.seed >> 1;
    return this.scheduler.release(ID_DEV_A);
  }
  this.seed = (this.seed >> 1) ^ 0xd008;
  return this.scheduler.release(ID_DEV_B);
};

function DeviceTask(scheduler) {
  this.scheduler = scheduler;
  this.pending = null;
}
DeviceTask.prototype.run = function (packet) {
  if (packet === null) {
    if (this.pending === null) return this.scheduler.suspendCurrent();
    var p = this.pending;
    this.pending = null;
    return this.scheduler.queue(p);
  }
  this.pending = packet;
  return this.scheduler.holdCurrent();
};

function WorkerTask(scheduler, destination, count) {
  this.scheduler = scheduler;
  this.destination = destination;
  this.count = count;
}
WorkerTask.prototype.run = function (packet) {
  if (packet === null) return this.scheduler.suspendCurrent();
  this.destination = this.destination === ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
  packet.id = this.destination;
  packet.a1 = 0;
  for (var i = 0; i < DATA_SIZE; i++) {
    this.count++;
    if (this.count > 26) this.count = 1;
    packet.a2[i] = this.count;
  }
  return this.scheduler.queue(packet);
};

function HandlerTask(scheduler) {
  this.scheduler = scheduler;
  this.work = null;
  this.devices = null;
}
HandlerTask.prototype.run = function (packet) {
  if (packet !== null) {
    if (packet.kind === KIND_WORK) this.work = packet.addTo(this.work);
    else this.devices = packet.addTo(this.devices);
  }
  if (this.work !== null) {
    var w = this.work;
    var count = w.a1;
    if (count < DATA_SIZE) {
      if (this.devices !== null) {
        var d = this.devices;
        this.devices = d.link;
        d.a1 = w.a2[count];
        w.a1 = count + 1;
        return this.scheduler.queue(d);
      }
    } else {
      this.work = w.link;
      return this.scheduler.queue(w);
    }
  }
  return this.scheduler.suspendCurrent();
};

function runOnce(iterations) {
  var s = new Scheduler();
  s.addTask(ID_IDLE, 0, null, new IdleTask(s, 1, iterations));
  var q = new Packet(null, ID_WORK, KIND_WORK);
  q = new Packet(q, ID_WORK, KIND_WORK);
  s.addTask(ID_WORK, 1000, q, new WorkerTask(s, ID_HANDLER_A, 0));
  s.blocks[ID_WORK].waiting = true;
  q = new Packet(null, ID_DEV_A, KIND_DEVICE);
  q = new Packet(q, ID_DEV_A, KIND_DEVICE);
  q = new Packet(q, ID_DEV_A, KIND_DEVICE);
  s.addTask(ID_HANDLER_A, 2000, q, new HandlerTask(s));
  s.blocks[ID_HANDLER_A].waiting = true;
  q = new Packet(null, ID_DEV_B, KIND_DEVICE);
  q = new Packet(q, ID_DEV_B, KIND_DEVICE);
  q = new Packet(q, ID_DEV_B, KIND_DEVICE);
  s.addTask(ID_HANDLER_B, 3000, q, new HandlerTask(s));
  s.blocks[ID_HANDLER_B].waiting = true;
  s.addTask(ID_DEV_A, 4000, null, new DeviceTask(s));
  s.blocks[ID_DEV_A].waiting = true;
  s.addTask(ID_DEV_B, 5000, null, new DeviceTask(s));
  s.blocks[ID_DEV_B].waiting = true;
  s.schedule();
  return s.queueCount * 1000003 + s.holdCount;
}

var sum = 0;
for (var round = 0; round < 6; round++) sum = (sum + runOnce(1000 + round * 100)) % 1000000007;
out("richards " + sum);
