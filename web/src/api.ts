// Calls to the server the app was loaded from, with the device token.

import { kvDelete, kvGet } from "./db";

export class SignedOut extends Error {}
export class Unreachable extends Error {}
export class Refused extends Error {
  constructor(
    message: string,
    public status: number,
  ) {
    super(message);
  }
}

export async function token(): Promise<string | undefined> {
  return kvGet<string>("token");
}

// One JSON request. A 401 to a signed-in call forgets the token (the queue stays).
export async function call<T>(method: string, path: string, body?: unknown, auth = true): Promise<T> {
  const headers: Record<string, string> = { Accept: "application/json" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (auth) {
    const t = await token();
    if (!t) throw new SignedOut("Sign in first.");
    headers["Authorization"] = "Bearer " + t;
  }
  let res: Response;
  try {
    res = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: "no-store",
      credentials: "omit",
    });
  } catch {
    throw new Unreachable("No connection to the server.");
  }
  const text = await res.text();
  let json: any = {};
  try {
    json = text ? JSON.parse(text) : {};
  } catch {
    json = {};
  }
  if (res.status === 401 && auth) {
    await kvDelete("token");
    throw new SignedOut(typeof json.detail === "string" ? json.detail : "Your session has ended. Sign in again.");
  }
  if (!res.ok) throw new Refused(typeof json.detail === "string" ? json.detail : `Server error (${res.status})`, res.status);
  return json as T;
}
